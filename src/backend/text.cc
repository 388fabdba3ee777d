/*
 * Builds the texts used while supervising the backend process: the port from a readiness line, the
 * studio URL, exit codes, the last lines of a log, and the status-page messages that join fixed
 * labels with paths, error texts and that tail. backend_log_tail reads the end of the log file and
 * passes it to log_tail_of_end. That function trims a first line the window cut, rejects anything
 * that is not UTF-8, and lets last_lines pick the lines. The message builders take such a tail as
 * it is.
 */
#include "backend/text.h"

#include <charconv>

#include "platform/files.h"
#include "platform/utf8.h"

namespace orivane::backend {
namespace {

constexpr std::string_view kStudioHost = "http://127.0.0.1:";
constexpr std::string_view kExitCodeLabel = "exit code: ";
constexpr std::string_view kBackendFilesMissing = "ملفات الباكند غير موجودة داخل";
constexpr std::string_view kUiFilesMissing = "ملفات الواجهة غير موجودة";
constexpr std::string_view kProgramMissing = "ملف التشغيل غير موجود:";
constexpr std::string_view kStartFailed = "تعذّر تشغيل الباكند (";
constexpr std::string_view kTokenFailed = "تعذّر إنشاء رمز التشغيل: ";
constexpr std::string_view kStoppedDuringStart = "الباكند توقف أثناء التشغيل (";
constexpr std::string_view kLateBefore = "الباكند تأخر أكثر من";
constexpr std::string_view kLateSeconds = "90";
constexpr std::string_view kLateAfter = "ثانية.";

}  // namespace

std::optional<std::uint16_t> parse_readiness_line(std::string_view line) {
  // The prefix must start at the first byte, so white space before it makes an ordinary line.
  // Trimming runs before the sign check, so "TLX_READY port= +8080 " gives 8080, while "+ 8080"
  // fails on the space after the sign.
  if (!line.starts_with(kReadinessPrefix)) return std::nullopt;
  std::string_view number =
      platform::trim_unicode_white_space(line.substr(kReadinessPrefix.size()));
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "70000" the fifth digit makes 70000, above 65535, and the line is rejected.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;  // checked per digit, so long inputs cannot wrap
  }
  return static_cast<std::uint16_t>(value);
}

std::string studio_url(std::uint16_t port, std::string_view version, std::string_view token) {
  std::string url(kStudioHost);
  url += std::to_string(port);
  url += "/studio.html?v=";
  url += version;
  url += "&t=";
  url += token;
  return url;
}

std::string exit_status_text(std::int32_t exit_code) {
  std::string text(kExitCodeLabel);
  if (exit_code >= 0) return text + std::to_string(exit_code);
  // Eight hex digits hold any 32-bit value. For example, -1 becomes 4294967295 as unsigned and
  // prints as 0xffffffff.
  char digits[8];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(exit_code), 16);
  return text + "0x" + std::string(digits, end.ptr);
}

std::string last_lines(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  // Only one trailing line feed, with a "\r" before it, is removed, so that it neither counts in
  // the walk below nor leaves an empty last line.
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  // Walk back over `count` line feeds; everything after the count-th one is the tail.
  std::size_t start = 0;
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    // With "a\nb\nc\n" and count 2, the text is now "a\nb\nc": the feed after "b" is the first
    // seen, the one after "a" the second, so start is 2 and the tail is "b\nc". With fewer than
    // count feeds, start stays 0 and the whole text is kept.
    if (text[i - 1] == '\n' && ++seen == count) {
      start = i;
      break;
    }
  }
  std::string tail;
  tail.reserve(text.size() - start);
  for (std::string_view rest = text.substr(start);;) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A "\r" is dropped only before a "\n". One at the very end stays, unless it was removed above
    // as part of a final "\r\n".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    tail += line;
    if (end == std::string_view::npos) break;
    tail += '\n';
    rest.remove_prefix(end + 1);
  }
  return tail;
}

std::string log_tail_of_end(std::string_view end, bool whole) {
  if (!whole) {
    // The window began somewhere inside a line, so everything up to and including the first line
    // feed is dropped.
    if (const std::size_t first_break = end.find('\n'); first_break != std::string_view::npos) {
      end.remove_prefix(first_break + 1);
    } else {
      // One line longer than the window: its end, from the first whole character.
      std::size_t skip = 0;
      // UTF-8 continuation bytes have the form 10xxxxxx, and a character has at most three of
      // them, so at most three are skipped.
      while (skip < 3 && skip < end.size() &&
             (static_cast<unsigned char>(end[skip]) & 0xC0) == 0x80)
        ++skip;
      end.remove_prefix(skip);
    }
  }
  // One invalid byte anywhere in the rest gives an empty tail rather than a partial one.
  // last_lines then takes its default of kLogTailLines lines.
  if (!platform::is_valid_utf8(end)) return {};
  return last_lines(end);
}

std::string backend_log_tail(const platform::Path& log_file) {
  auto end = platform::read_file_end(log_file, kLogTailWindowBytes);
  // A file whose end cannot be read gives the same empty tail as one that is not UTF-8.
  if (!end) return {};
  return log_tail_of_end(end->bytes, end->whole);
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // The high nibble comes first: the byte 0x3a gives "3a".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string backend_files_missing_message(const platform::Path& resource_dir) {
  return std::string(kBackendFilesMissing) + " " + platform::path_text(resource_dir);
}

std::string ui_files_missing_message() { return std::string(kUiFilesMissing); }

std::string program_missing_message(const platform::Path& program) {
  return std::string(kProgramMissing) + " " + platform::path_text(program);
}

std::string start_failed_message(const platform::Path& program, std::string_view os_error_text) {
  // The label ends in an opening parenthesis, which the "): " closes after the path.
  return std::string(kStartFailed) + platform::path_text(program) +
         "): " + std::string(os_error_text);
}

std::string token_failed_message(std::string_view os_error_text) {
  return std::string(kTokenFailed) + std::string(os_error_text);
}

std::string stopped_during_start_message(std::int32_t exit_code, std::string_view log_tail) {
  // The exit status sits inside the label's parentheses, and a blank line separates it from the
  // log tail. An empty tail leaves the message ending in that blank line.
  return std::string(kStoppedDuringStart) + exit_status_text(exit_code) + ").\n\n" +
         std::string(log_tail);
}

std::string readiness_late_message(std::string_view log_tail) {
  // kLateBefore, kLateSeconds and kLateAfter are joined with single spaces, and the tail follows a
  // blank line.
  return std::string(kLateBefore) + " " + std::string(kLateSeconds) + " " +
         std::string(kLateAfter) + "\n\n" + std::string(log_tail);
}

}  // namespace orivane::backend
