// The texts of backend supervision: the readiness line, the studio URL, the exit status, the log
// tail and the messages shown on the status page. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/target.h"

namespace orivane::backend {

// "run_server", "run_server.exe" on Windows.
inline const std::string kBackendProgramName = platform::executable_name("run_server");
inline constexpr std::string_view kReadinessPrefix = "TLX_READY port=";
inline constexpr std::size_t kLogTailLines = 12;

// The port of a readiness line: the prefix at the first byte, then (Unicode white space around
// it allowed) decimal digits with an optional "+", 0 to 65535. Anything else is an ordinary line.
// `line` must be valid UTF-8.
std::optional<std::uint16_t> parse_readiness_line(std::string_view line);

// "http://127.0.0.1:" + port + "/studio.html?v=" + version + "&t=" + token, nothing escaped.
std::string studio_url(std::uint16_t port, std::string_view version, std::string_view token);

// "exit code: N", or "exit code: 0x…" (32 bits, lowercase, no leading zeros) for a negative code.
std::string exit_status_text(std::int32_t exit_code);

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

// Two lowercase hexadecimal digits per byte, in byte order.
std::string hex_text(std::span<const std::uint8_t> bytes);

// Messages for the status page.
std::string backend_files_missing_message(const platform::Path& resource_dir);
std::string ui_files_missing_message();
std::string program_missing_message(const platform::Path& program);
std::string start_failed_message(const platform::Path& program, std::string_view os_error_text);
std::string token_failed_message(std::string_view os_error_text);
std::string stopped_during_start_message(std::int32_t exit_code, std::string_view log_tail);
std::string readiness_late_message(std::string_view log_tail);

}  // namespace orivane::backend
