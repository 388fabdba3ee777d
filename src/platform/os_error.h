// OS errors become text here and nowhere else: the system's description, then " (os error N)"
// with errno on POSIX and the Windows error code on Windows.
#pragma once

#include <string>
#include <system_error>

#include "platform/result.h"

namespace orivane::platform {

// Thread: any.
std::string os_error_text(int code);
// The text of an error_code from the system category (std::filesystem, sockets).
// Thread: any.
std::string os_error_text(const std::error_code& code);
// The text of the calling thread's last OS error (errno / GetLastError()).
// Thread: any.
std::string last_os_error_text();
// Shorthands for returning an OS failure as an Error.
inline Error os_error(int code) { return Error{os_error_text(code)}; }
inline Error os_error(const std::error_code& code) { return Error{os_error_text(code)}; }

}  // namespace orivane::platform
