/*
 * Reads the precise system clock as one 64-bit file time.
 */
#include <windows.h>

#include "platform/system_time.h"

namespace orivane::platform {

std::uint64_t file_time_now() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  // The high half goes above the low one.
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace orivane::platform
