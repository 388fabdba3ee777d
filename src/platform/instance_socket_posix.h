// The Linux instance guard's parts shared by its two files: the lock and socket
// (instance_guard_posix.cc) and the watcher that takes hand-overs from the event loop
// (instance_watch_gio.cc). Not a seam: nothing outside these two files includes it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/instance_guard.h"
#include "platform/scoped_fd_posix.h"

namespace orivane::platform {

// What the running copy answers once it has taken a hand-over.
inline constexpr std::string_view kHandOverAccepted = "ok\n";

// One accepted connection being read without blocking.
class Incoming {
 public:
  enum class Progress { kMore, kDone, kFailed };

  explicit Incoming(ScopedFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

  // Reads what is there. kDone: the peer finished a valid hand-over, which is in `result`, and
  // has been told it was accepted.
  Progress read_some(std::optional<HandOver>& result);

 private:
  ScopedFd fd_;
  std::string bytes_;
};

struct Accepted {
  std::optional<ScopedFd> connection;
  // accept() failed for want of descriptors or memory, not because nobody waits.
  bool out_of_resources = false;
};

// Accepts one pending connection from the same user; connections of others are closed unread.
Accepted accept_same_user(int listening_fd);

// The event-loop side of the running copy (instance_watch_gio.cc); ends its watch when destroyed.
struct HandOverWatch;
struct HandOverWatchEnd {
  void operator()(HandOverWatch* watch) const;
};

struct InstanceGuard::State {
  ScopedFd lock;
  ScopedFd listening;
  Path socket_path;
  std::unique_ptr<HandOverWatch, HandOverWatchEnd> watch;  // while watch() is active
};

}  // namespace orivane::platform
