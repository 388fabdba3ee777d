#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/installer_launcher.h"
#include "platform/os_error.h"
#include "platform/shell_execute_text.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {

Result<void> start_installer(const InstallerCommand& command) {
  // ShellExecuteW rather than CreateProcessW: an installer that asks for elevation in its
  // manifest gets the consent prompt instead of failing with ERROR_ELEVATION_REQUIRED.
  const std::wstring parameters = wide_from_utf8(windows_command_line(command.arguments));
  const auto result = reinterpret_cast<std::intptr_t>(::ShellExecuteW(
      nullptr, L"open", command.program.c_str(), parameters.c_str(), nullptr, SW_SHOW));
  if (result > 32) return {};
  return Error{shell_execute_failure_text(
      result, [](int code) { return system_error_text(static_cast<std::uint32_t>(code)); })};
}

}  // namespace orivane::platform
