// Starting helper programs from tests: one place for the posix_spawn plumbing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orivane::testing {

struct ProcessSpec {
  // argv[0] is the program: a path, or a bare name looked up in PATH.
  std::vector<std::string> argv{};
  // NAME=value entries; unset: the test's own environment.
  std::optional<std::vector<std::string>> environment{};
  // Unset: the test's own working folder.
  std::optional<std::filesystem::path> working_dir{};
  // Files opened for the standard streams (stdout and stderr appended to, created when missing);
  // unset: the test's own.
  std::optional<std::filesystem::path> stdin_file{};
  std::optional<std::filesystem::path> stdout_file{};
  std::optional<std::filesystem::path> stderr_file{};
  // A descriptor that becomes the child's stdout (the test keeps and closes its own copy).
  int stdout_fd = -1;
  bool stderr_to_stdout = false;
};

// The child's pid, or -1 when it could not be started.
pid_t spawn_process(const ProcessSpec& request);

// Waits for the child: its exit code, or 128 + the signal that ended it.
int wait_for_exit_code(pid_t pid);

// The test's own environment with NAME=value entries replaced or added.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

}  // namespace orivane::testing
