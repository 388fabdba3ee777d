// backend.log: its names, its rotation before each launch and the tail of it that the status page
// shows when the backend stops or is late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace orivane::backend {

inline constexpr std::string_view kBackendLogName = "backend.log";
inline constexpr std::string_view kBackendOldLogName = "backend.old.log";
inline constexpr std::size_t kLogTailLines = 12;

// The size past which the log is set aside before a launch.
inline constexpr std::uintmax_t kLogRotationSize = 2'000'000;

// Renames backend.log to backend.old.log (replacing it) when it holds more than kLogRotationSize
// bytes.
// A failed size query or rename leaves things as they are. Thread: any.
void rotate_backend_log(const platform::Path& log_dir);

// The last `count` lines of `text`, joined with line feeds; a final line feed makes no empty line
// and a carriage return before a line feed is dropped.
std::string last_lines(std::string_view text, std::size_t count = kLogTailLines);

// How much of the end of backend.log the tail is read from: twelve lines of any real output fit
// many times over, and a log of any size costs the same to read.
inline constexpr std::size_t kLogTailWindowBytes = 64 * 1024;

// The tail of a log whose last bytes are `end` (the whole log when `whole`): a line that the start
// of the window cut is left out (or, when the window holds no line feed, only a character that it
// cut); then the last 12 lines, or "" when the rest is not valid UTF-8.
std::string log_tail_of_end(std::string_view end, bool whole);

// The tail of the log file read from its last kLogTailWindowBytes, or "" when they cannot be read
// or are not UTF-8. Thread: any.
std::string backend_log_tail(const platform::Path& log_file);

}  // namespace orivane::backend
