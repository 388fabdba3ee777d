// What a failed ShellExecuteW start means, in words. Pure; kept apart from the Windows launcher so
// that it is tested on every system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orivane::platform {

// The failure text for a ShellExecuteW result of 32 or less. `system_message` gives the system's
// text for an error code (system_error_text in the program). Thread: any.
std::string shell_execute_failure_text(std::intptr_t code,
                                       const std::function<std::string(int)>& system_message);

}  // namespace orivane::platform
