// What backend supervision tells the user: the status page's messages when the backend's files
// are missing or it cannot start, stops or is late. Every text the user reads about the backend is
// written here and nowhere else. Pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace orivane::backend {

// "exit code: N", or "exit code: 0x…" (32 bits, lowercase, no leading zeros) for a negative code.
std::string exit_status_text(std::int32_t exit_code);

std::string backend_files_missing_message(const platform::Path& resource_dir);
std::string ui_files_missing_message();
std::string program_missing_message(const platform::Path& program);
std::string start_failed_message(const platform::Path& program, std::string_view os_error_text);
std::string token_failed_message(std::string_view os_error_text);
std::string stopped_during_start_message(std::int32_t exit_code, std::string_view log_tail);
// Names `deadline` in whole seconds (rounded up).
std::string readiness_late_message(std::chrono::nanoseconds deadline, std::string_view log_tail);
// The status page's message when the backend ended while the studio was shown.
std::string stopped_after_start_message(std::int32_t exit_code, std::string_view log_tail);
// The shell's note of that end in its logs, backend.log among them (for whoever reads the logs,
// not the user).
std::string ended_after_start_note(std::int32_t exit_code);

}  // namespace orivane::backend
