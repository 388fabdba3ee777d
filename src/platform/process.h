// Child processes with piped standard input and output: start, exit query, bounded wait, kill.
// Waiting only ever concerns the one child, so other children's exit statuses are left alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/append_file.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

// The reading end of a pipe. Thread: one reader at a time.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads at most `buffer.size()` bytes; 0 means the end of the stream.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
  // True when a read would return at once; false when unsure.
  virtual bool readable_now() { return false; }
};

// A watch on a child's end; destroying it ends the watch, and once the destructor has returned
// the watch's callback neither runs nor is running. Thread: the one that made it, or main.
class ExitWatch {
 public:
  virtual ~ExitWatch() = default;
};

// A started child. It leads a group of its own (a process group on Linux, a job on Windows) that
// its own children join, so that ending it reaches them too. Destroying it closes its handles; a
// child still running is left running.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  // The child's exit code once it has ended, nothing while it runs. A child killed by signal N
  // reports 128 + N. Never blocks. Thread: any (one caller at a time).
  virtual Result<std::optional<int>> try_wait() = 0;
  // Waits up to `timeout` for the child to end; true when it has. Returns as soon as the child
  // ends, without polling. Thread: any (one caller at a time).
  virtual bool wait_for(std::chrono::milliseconds timeout) = 0;
  // Waits without a time limit. Failures are ignored. Thread: any (one caller at a time).
  virtual void wait() = 0;
  // Ends the child and every process of its group at once (SIGKILL to the process group /
  // TerminateJobObject with exit code 1). Failures are ignored.
  virtual void kill() = 0;
  // Ends what is left of the child's group once the child itself has ended: processes it started
  // and left behind. Failures are ignored.
  virtual void end_group() {}
  // Closes the shell's end of the child's standard input; the child reads end of file.
  virtual void close_stdin() = 0;
  // The system's process id.
  virtual std::int64_t id() const = 0;
  // Calls `ended` once, when the child has ended, without reaping it (try_wait still gives its
  // exit code). It comes from the event loop (Linux: the main context's thread, at a priority
  // above the page's events; Windows: a wait thread of the system's pool), so `ended` must be
  // safe on any thread. Null when this system cannot watch. Thread: any.
  virtual std::unique_ptr<ExitWatch> watch_exit(std::function<void()> ended) {
    (void)ended;
    return nullptr;
  }
};

// One step of stopping a child. Stopping is data, so that callers vary the sequence (a longer
// grace, no polite step at all) instead of copying it.
enum class StopAction {
  close_stdin,  // the child reads end of file: a backend's cue to leave
  wait,         // up to `timeout` for the child to end
  kill,         // ChildProcess::kill, then wait for the end without limit (it cannot refuse)
};
// Whatever step ends the sequence, what is left of the child's group is ended with it: the
// backend's own children never outlive it.

struct StopStep {
  StopAction action;
  std::chrono::milliseconds timeout{0};  // for `wait`
};

// Takes `steps` in order until the child has ended; true when it has (always, once a `kill` step
// has been taken). Thread: any (one caller at a time).
bool stop_child(ChildProcess& child, std::span<const StopStep> steps);

struct SpawnOptions {
  // Full path of the program; it is started with no arguments and no path search.
  Path program;
  Path working_dir;
  // Added to (or replacing the same names in) the base environment; names compare as the system
  // compares them (kEnvironmentNamesIgnoreCase).
  std::vector<std::pair<std::string, std::string>> extra_environment;
  // The base environment as NAME=value entries; the shell's own environment when not given.
  std::optional<std::vector<std::string>> base_environment;
  // The child's standard error; the null device when not given.
  const AppendFile* stderr_file = nullptr;
  // When set, the child outlives no end of the shell: should the shell's process end without
  // stopping it (a crash, a kill), the child, whose standard input closes then, has this long to
  // end, and then its group is ended. A small watchdog process started beside the child sees to
  // it; stopping the child and dropping it end the watchdog too.
  std::optional<std::chrono::milliseconds> orphan_grace;
};

struct SpawnedChild {
  std::unique_ptr<ChildProcess> process;
  // The reading end of the child's standard output.
  std::unique_ptr<InputStream> stdout_stream;
};

// The child's environment as NAME=value entries: `base` without the entries whose names
// `extra` sets, then `extra` in its order. With `names_ignore_case` "Path" and "PATH" are one
// name (Windows). Pure. Thread: any.
std::vector<std::string> merge_environment(
    std::vector<std::string> base, const std::vector<std::pair<std::string, std::string>>& extra,
    bool names_ignore_case);

// Orders the entries as a Windows environment block must be: by name, case-insensitively (the
// names compared in upper case, character by character). Pure. Thread: any.
void sort_environment_block(std::vector<std::string>& entries);

// Where the watchdog of SpawnOptions::orphan_grace is this very program started again (Windows),
// does the watchdog's work and ends the process when this process was started as one; returns at
// once otherwise (and always on Linux, whose watchdog is a small shell script). Every program
// that spawns children with an orphan grace calls it first thing. Thread: main.
void run_as_watchdog_if_asked();

// Starts the program with standard input and output as pipes whose shell ends the child does not
// inherit; the child inherits no other descriptor or handle of the shell. When the program
// cannot be started, fails with the OS error text of the reason (on POSIX the errno of the failed
// chdir or exec, which posix_spawn returns). Thread: any.
Result<SpawnedChild> spawn_child(const SpawnOptions& options);

}  // namespace orivane::platform
