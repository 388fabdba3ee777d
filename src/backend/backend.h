// Backend supervision: start the backend program on the user's data, wait for its readiness line,
// and stop it again. The backend must never outlive the shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/result.h"

namespace orivane::backend {

using namespace std::chrono_literals;

inline constexpr std::chrono::nanoseconds kReadinessDeadline = 90s;
inline constexpr std::chrono::milliseconds kReadinessTurn = 300ms;
inline constexpr std::chrono::milliseconds kStopGrace = 6s;
// How stop_backend ends the backend: the end of its standard input asks it to leave, it has
// kStopGrace to do so, and then it is killed.
inline constexpr platform::StopStep kBackendStopSteps[] = {
    {platform::StopAction::close_stdin},
    {platform::StopAction::wait, kStopGrace},
    {platform::StopAction::kill},
};
inline constexpr std::uintmax_t kLogRotationSize = 2'000'000;
// How long stop_backend waits, after the child has ended, for the output reader to put the child's
// last lines into backend.log; only a grandchild holding the output pipe open makes it run out.
inline constexpr std::chrono::milliseconds kOutputDrainAfterStop = 2s;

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

struct LaunchContext {
  // The folder of the shell's own executable.
  platform::Path resource_dir;
  platform::UserFolders user_folders;
  std::string identifier;  // "com.orivane.app"
  std::string version;     // "0.2.6"
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
using RandomSource = std::function<Result<void>(std::span<std::uint8_t>)>;
using Spawner = std::function<Result<platform::SpawnedChild>(const platform::SpawnOptions&)>;

// What tests hand in instead of the real clock, random source, spawner or environment.
struct LaunchOptions {
  std::chrono::nanoseconds readiness_deadline = kReadinessDeadline;
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
  RandomSource random;  // platform::fill_random when empty
  Spawner spawn;        // platform::spawn_child when empty
  // The child's base environment as NAME=value entries; the shell's own when not given.
  std::optional<std::vector<std::string>> base_environment;
  // What the backend gets, once its stdin has closed, when the shell's process ends without
  // stopping it: the stop's own grace, and then its group is ended.
  std::chrono::milliseconds orphan_grace = kStopGrace;
};

// The studio URL, or the failure message for the status page. Thread: the start-up thread.
Result<std::string> launch_backend(const LaunchContext& context, Backend& backend);
Result<std::string> launch_backend(const LaunchContext& context, Backend& backend,
                                   const LaunchOptions& options);

// Takes `steps` (by default: close its standard input, give it 6 s to end, kill it) until the
// backend has ended, at once after its exit; then waits for its output reader to log its last
// lines (at most 2 s more). Never fails; with no record (or a second call) it does nothing.
// Thread: any (the main thread at exit).
void stop_backend(Backend& backend, std::span<const platform::StopStep> steps = kBackendStopSteps);

// A backend that ended on its own after it was ready.
struct EndedBackend {
  int exit_code = 0;
  // The tail of backend.log, the note of the end included.
  std::string log_tail;
};

// Takes the record of a backend that has ended out of `backend`, reaps it and ends what it left of
// its group, lets its output reader log its last lines (at most 2 s), appends a line naming its
// exit status to backend.log and reads the log tail. Nothing, with the record left in place, when
// the recorded child still runs or its state cannot be queried; nothing when there is no record
// (a stop took it). Thread: any but main (it waits for the output reader).
std::optional<EndedBackend> collect_ended_backend(Backend& backend);

}  // namespace orivane::backend
