// Backend supervision: start the backend program on the user's data, wait for its readiness line,
// and stop it again. The backend must never outlive the shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_record.h"
#include "backend/readiness_wait.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/result.h"

namespace orivane::backend {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kStopGrace = 6s;
// How stop_backend ends the backend: the end of its standard input asks it to leave, it has
// kStopGrace to do so, and then it is killed.
inline constexpr platform::StopStep kBackendStopSteps[] = {
    {platform::StopAction::close_stdin},
    {platform::StopAction::wait, kStopGrace},
    {platform::StopAction::kill},
};
// How long stop_backend waits, after the child has ended, for the output reader to put the child's
// last lines into backend.log; only a grandchild holding the output pipe open makes it run out.
inline constexpr std::chrono::milliseconds kOutputDrainAfterStop = 2s;

struct LaunchContext {
  // The folder of the shell's own executable.
  platform::Path resource_dir;
  platform::UserFolders user_folders;
  std::string identifier;  // "com.orivane.app"
  std::string version;     // "0.2.6"
};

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

// A backend that announced its port.
struct StartedBackend {
  std::uint16_t port = 0;
  // The studio's address on that port, with the version and the launch token.
  std::string url;
};

// The started backend, or the failure message for the status page. Thread: the start-up thread.
Result<StartedBackend> launch_backend(const LaunchContext& context, Backend& backend);
Result<StartedBackend> launch_backend(const LaunchContext& context, Backend& backend,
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
