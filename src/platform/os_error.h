// OS errors become text here and nowhere else: the system's description, then " (os error N)".
//
// A call can leave two kinds of code. Every system has the C runtime's errno (open, the standard
// library); Windows also has its own system error codes (GetLastError, the Win32 calls), whose
// numbers mean other things. Each kind has its own function; on Linux the system's codes are errno
// values and both kinds give the same text.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/result.h"

namespace orivane::platform {

// An errno value of the C runtime. Thread: any.
std::string os_error_text(int errno_value);
// A system error code: GetLastError() on Windows, errno on Linux. Thread: any.
std::string system_error_text(std::uint32_t code);
// An error_code: the system category as system codes, every other category as errno values
// (std::filesystem, sockets). Thread: any.
std::string os_error_text(const std::error_code& code);
// The calling thread's last system error (GetLastError() on Windows, errno on Linux).
// Thread: any.
std::string last_os_error_text();

// Shorthands for returning an OS failure as an Error.
inline Error os_error(int errno_value) { return Error{os_error_text(errno_value)}; }
inline Error system_error(std::uint32_t code) { return Error{system_error_text(code)}; }
inline Error os_error(const std::error_code& code) { return Error{os_error_text(code)}; }

}  // namespace orivane::platform
