/*
 * Each function joins one fixed text below with the path, exit status, system error text or log
 * tail it is given, and returns a new string. Both stopped messages and the log note build their
 * exit code through exit_status_text, so all three print it the same way.
 */
#include "backend/messages.h"

#include <charconv>

namespace orivane::backend {
namespace {

constexpr std::string_view kExitCodeLabel = "exit code: ";
constexpr std::string_view kBackendFilesMissing = "ملفات الباكند غير موجودة داخل";
constexpr std::string_view kUiFilesMissing = "ملفات الواجهة غير موجودة";
constexpr std::string_view kProgramMissing = "ملف التشغيل غير موجود:";
constexpr std::string_view kStartFailed = "تعذّر تشغيل الباكند (";
constexpr std::string_view kTokenFailed = "تعذّر إنشاء رمز التشغيل: ";
constexpr std::string_view kStoppedDuringStart = "الباكند توقف أثناء التشغيل (";
constexpr std::string_view kStoppedAfterStart = "الباكند توقف أثناء العمل (";
// The late message puts the rounded-up seconds between these two texts, with a space on each side.
constexpr std::string_view kLateBefore = "الباكند تأخر أكثر من";
constexpr std::string_view kLateAfter = "ثانية.";

}  // namespace

std::string exit_status_text(std::int32_t exit_code) {
  std::string text(kExitCodeLabel);
  // Non-negative codes print in decimal: 3 gives "exit code: 3".
  if (exit_code >= 0) return text + std::to_string(exit_code);
  // A negative code prints as its 32-bit pattern in hex, which is at most eight digits, so eight
  // bytes always suffice (-1 becomes 0xffffffff). to_chars writes no terminator, so the string
  // ends at end.ptr.
  char digits[8];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(exit_code), 16);
  return text + "0x" + std::string(digits, end.ptr);
}

std::string backend_files_missing_message(const platform::Path& resource_dir) {
  return std::string(kBackendFilesMissing) + " " + platform::path_text(resource_dir);
}

std::string ui_files_missing_message() { return std::string(kUiFilesMissing); }

std::string program_missing_message(const platform::Path& program) {
  return std::string(kProgramMissing) + " " + platform::path_text(program);
}

std::string start_failed_message(const platform::Path& program, std::string_view os_error_text) {
  return std::string(kStartFailed) + platform::path_text(program) +
         "): " + std::string(os_error_text);
}

std::string token_failed_message(std::string_view os_error_text) {
  return std::string(kTokenFailed) + std::string(os_error_text);
}

std::string stopped_during_start_message(std::int32_t exit_code, std::string_view log_tail) {
  // A blank line separates the status from the log tail, which follows unchanged even when empty.
  return std::string(kStoppedDuringStart) + exit_status_text(exit_code) + ").\n\n" +
         std::string(log_tail);
}

std::string readiness_late_message(std::chrono::nanoseconds deadline, std::string_view log_tail) {
  // Rounded up so a fractional deadline is never understated: 1500 ms reads as 2 seconds, and 90 s
  // reads as 90.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline).count();
  return std::string(kLateBefore) + " " + std::to_string(seconds) + " " + std::string(kLateAfter) +
         "\n\n" + std::string(log_tail);
}

std::string stopped_after_start_message(std::int32_t exit_code, std::string_view log_tail) {
  return std::string(kStoppedAfterStart) + exit_status_text(exit_code) + ").\n\n" +
         std::string(log_tail);
}

std::string ended_after_start_note(std::int32_t exit_code) {
  return "the backend ended while the studio was shown (" + exit_status_text(exit_code) + ")";
}

}  // namespace orivane::backend
