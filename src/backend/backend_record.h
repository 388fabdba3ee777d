// The record of the running backend child, shared by the start-up thread, the main thread and the
// watch of its end.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/paths.h"
#include "platform/process.h"

namespace orivane::backend {

class ReadinessChannel;

// Shared state: a lock around at most one backend child record (the process and the shell's end
// of its standard input, with the channel that tells when its output reader has finished). The
// lock is held only to store, take or query without blocking.
class Backend {
 public:
  struct Record {
    std::unique_ptr<platform::ChildProcess> child;
    // The output reader's channel, whose sender closes once the last line is logged; may be null.
    std::shared_ptr<ReadinessChannel> output;
    // The backend.log its output goes to; empty when unknown.
    platform::Path log_file;
  };

  Backend();
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Stores the child; a record already there is dropped (its handles closed, the process left to
  // end on its closed standard input). Thread: any.
  void store(std::unique_ptr<platform::ChildProcess> child,
             std::shared_ptr<ReadinessChannel> output = nullptr, platform::Path log_file = {});
  // Takes the record out, leaving the state empty. Thread: any.
  std::unique_ptr<platform::ChildProcess> take();
  // Takes the whole record out, leaving the state empty. Thread: any.
  Record take_record();
  // Takes the record out when its child has ended, with the child's exit code; nothing, the record
  // left in place, while it runs or when its state cannot be queried. The lock covers the
  // non-blocking query. Thread: any.
  std::optional<std::pair<Record, int>> take_if_ended();
  // Thread: any.
  bool holds_child() const;
  // Runs `action` on the record slot with the lock held; `action` must not block. Thread: any.
  template <class Action>
  decltype(auto) with_child(Action&& action) {
    std::lock_guard lock(mutex_);
    return action(child_);
  }

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<platform::ChildProcess> child_;
  std::shared_ptr<ReadinessChannel> output_;
  platform::Path log_file_;
};

}  // namespace orivane::backend
