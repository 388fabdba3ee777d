/*
 * The Windows InstallerLauncher: start passes the program and a quoted command line to
 * ShellExecuteW, and exit_process either calls a test's function or ends the process for real.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/installer_launch.h"
#include "platform/os_error.h"
#include "platform/restart.h"
#include "platform/shell_execute_text.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  explicit WindowsInstallerLauncher(std::function<void(int)> exit_process)
      : exit_process_(std::move(exit_process)) {}

  Result<void> start(const InstallerCommand& command) override {
    // ShellExecuteW rather than CreateProcessW: an installer that asks for elevation in its
    // manifest gets the consent prompt instead of failing with ERROR_ELEVATION_REQUIRED.
    const std::wstring parameters = wide_from_utf8(windows_command_line(command.arguments));
    const auto result = reinterpret_cast<std::intptr_t>(::ShellExecuteW(
        nullptr, L"open", command.program.c_str(), parameters.c_str(), nullptr, SW_SHOW));
    // ShellExecuteW signals success with a value above 32; lower values are error codes, which are
    // turned into text through system_error_text.
    if (result > 32) return {};
    return Error{shell_execute_failure_text(
        result, [](int code) { return system_error_text(static_cast<std::uint32_t>(code)); })};
  }

  void exit_process(int code) override {
    // An empty function means no test replaced the exit.
    if (exit_process_) {
      exit_process_(code);
      return;
    }
    platform::exit_process(code);
  }

 private:
  std::function<void(int)> exit_process_;
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_installer_launcher(std::function<void(int)> exit_process) {
  return std::make_unique<WindowsInstallerLauncher>(std::move(exit_process));
}

}  // namespace orivane::platform
