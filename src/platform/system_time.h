// The real-time clock as a Windows file time, the form update.log records on every platform.
#pragma once

#include <cstdint>

namespace orivane::platform {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01, both UTC.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// Converts a Unix time (seconds and nanoseconds since 1970-01-01 UTC) to a file time.
constexpr std::uint64_t file_time_from_unix(std::uint64_t seconds, std::uint32_t nanoseconds) {
  return kFileTimeUnixEpoch + seconds * 10000000ULL + nanoseconds / 100;
}

// The current system time in 100-nanosecond intervals since 1601-01-01 UTC
// (GetSystemTimePreciseAsFileTime on Windows, CLOCK_REALTIME on Linux). Thread: any.
std::uint64_t file_time_now();

}  // namespace orivane::platform
