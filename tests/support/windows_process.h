// Helper processes for the Windows tests: a test program starts copies of itself (told what to do
// through an environment variable) or a helper program, and reads their standard output by line.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orivane::testing {

class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&&) = delete;
  ~HelperProcess();  // kills a helper still running

  // The next line of its stdout without the line break; nothing on end of output or time-out.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Its exit code, waiting at most `limit`; nothing when it still runs.
  std::optional<unsigned long> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void kill();
  unsigned long id() const { return id_; }
  void* handle() const { return process_; }

 private:
  friend HelperProcess start_helper(const std::filesystem::path&, const std::vector<std::string>&,
                                    const std::vector<std::pair<std::string, std::string>>&,
                                    const std::optional<std::filesystem::path>&);
  void* process_ = nullptr;
  void* stdout_ = nullptr;
  unsigned long id_ = 0;
  std::string pending_;
};

// Starts `program` with `args` (quoted by the Windows rules), this process's environment plus
// `environment`, in `working_dir` (this process's when not given).
HelperProcess start_helper(const std::filesystem::path& program,
                           const std::vector<std::string>& args = {},
                           const std::vector<std::pair<std::string, std::string>>& environment = {},
                           const std::optional<std::filesystem::path>& working_dir = {});

// The test program's own file.
std::filesystem::path own_executable();
// The small programs the tests start: helpers\ beside the test program, in the build tree as in
// the test folder made for a Windows machine.
std::filesystem::path helper_program(const std::string& name);

}  // namespace orivane::testing
