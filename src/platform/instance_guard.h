// Only one copy of the program runs per user. The first start takes a lock that the kernel drops
// however the process ends (flock on "<identifier>.lock"), and listens on a Unix stream socket
// beside it ("<identifier>.sock"). A later start finds the lock held, connects, hands over its
// arguments and working folder, and ends without a window or backend.
//
// Where the two files live: $XDG_RUNTIME_DIR when set (the session manager makes it 0700 and the
// user's own); otherwise "<user cache folder>/<identifier>", created 0700 and refused when it is a
// link, belongs to someone else or is open to other users.
//
// Use from the process entry, before any window exists:
//
//   auto guard = platform::acquire_instance_guard(kIdentifier, platform::current_instance_place());
//   if (!guard) { report guard.error().message; start no backend (two would share one folder) }
//   else if (!guard->is_running_copy()) return 0;  // handed over (or the holder never answered)
//   else guard->watch([](platform::HandOver over) { bring the window "main" forward });
//
// Before a restart call guard->release(), so that the new process becomes the running copy.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

// What a later start hands to the running copy.
struct HandOver {
  std::vector<std::string> args;  // argv[1..], the program name left out
  std::string cwd;
  bool operator==(const HandOver&) const = default;
};

// The folders the guard may use; current_instance_place() reads them from the session, tests name
// their own.
struct InstancePlace {
  std::optional<Path> runtime_dir;  // $XDG_RUNTIME_DIR, used as it is
  Path user_cache_dir;              // parent of the private fallback folder ($XDG_CACHE_HOME)
};

// Thread: any.
InstancePlace current_instance_place();

// The folder that holds the lock and the socket, created and checked when it is the fallback.
// Thread: any.
Result<Path> prepare_instance_dir(const InstancePlace& place, std::string_view identifier);

class InstanceGuard {
 public:
  enum class Role {
    kRunningCopy,  // this process holds the lock and listens for hand-overs
    kHandedOver,   // a running copy took this start's arguments; end with status 0
    kNoAnswer,     // a running copy holds the lock but did not take them in time (or refused);
                   // end with status 0 all the same, so that no second window appears
  };

  InstanceGuard(InstanceGuard&&) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  ~InstanceGuard();  // releases

  Role role() const { return role_; }
  bool is_running_copy() const { return role_ == Role::kRunningCopy; }
  // The listening socket of the running copy; -1 otherwise or after release().
  int listening_fd() const;

  // Runs `on_hand_over` on the thread of the global-default GLib main context (the main thread)
  // for each complete hand-over of the same user. Connections are read without blocking the loop;
  // one that stays silent or unfinished for 10 s is dropped, and so is the oldest when too many
  // are open at once. Out of descriptors, listening pauses briefly. Does nothing unless running
  // copy.
  // Thread: main.
  void watch(std::function<void(HandOver)> on_hand_over);

  // Waits up to `wait` for one connection and reads it (the same checks as watch(), without a main
  // loop). nullopt: nothing arrived, the peer is another user, or the message was not a hand-over.
  // Thread: the owner's, and not while watch() is active.
  std::optional<HandOver> accept_hand_over(std::chrono::milliseconds wait);

  // Stops listening, removes the socket and drops the lock, in that order, so that a start racing
  // with it either reaches this copy or takes the lock itself. Idempotent. Thread: main.
  void release();

  struct State;

 private:
  friend Result<InstanceGuard> acquire_instance_guard(std::string_view, const InstancePlace&,
                                                      std::chrono::milliseconds);
  InstanceGuard(Role role, std::unique_ptr<State> state);

  Role role_;
  std::unique_ptr<State> state_;
};

inline constexpr std::chrono::milliseconds kHandOverDeadline{10'000};

// Takes the lock or hands this process's arguments (from /proc/self/cmdline) and working folder to
// the running copy, waiting at most `deadline` for it to accept them. When the running copy goes
// away meanwhile, this process takes the lock and becomes the running copy; a socket file left by
// a copy that crashed is replaced. Errors: the folder cannot be made or is unsafe, the lock or the
// socket cannot be set up.
// Thread: main, before the main loop runs.
Result<InstanceGuard> acquire_instance_guard(
    std::string_view identifier, const InstancePlace& place,
    std::chrono::milliseconds deadline = kHandOverDeadline);

// The wire form of a hand-over: a tag, the working folder and each argument, every field ended by
// a NUL byte (no field can hold one). Arguments past 64 KiB in all are left out: the running copy
// ignores them and refuses a longer message. Exposed for the tests of the parser.
// Thread: any.
std::string encode_hand_over(const HandOver& over);
std::optional<HandOver> decode_hand_over(std::string_view bytes);

}  // namespace orivane::platform
