/*
 * Rotates backend.log before a launch and cuts the tail of it for display. backend_log_tail reads
 * at most kLogTailWindowBytes from the file's end, log_tail_of_end drops what the window's start
 * cut off and checks UTF-8, and last_lines keeps the final lines, dropping carriage returns.
 */
#include "backend/backend_log.h"

#include "platform/files.h"
#include "platform/utf8.h"

namespace orivane::backend {

void rotate_backend_log(const platform::Path& log_dir) {
  const platform::Path log = log_dir / kBackendLogName;
  const auto size = platform::size_of_file(log);
  if (size && *size > kLogRotationSize) {
    (void)platform::rename_file(log, log_dir / kBackendOldLogName);
  }
}

std::string last_lines(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  // A final line feed, and a carriage return before it, goes first, so "a\nb\n" with count 1 gives
  // "b", not an empty line.
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  // Walk back over `count` line feeds; everything after the count-th one is the tail.
  std::size_t start = 0;
  std::size_t seen = 0;
  for (std::size_t i = text.size(); i > 0; --i) {
    // For "a\nb\nc" with count 2, the walk meets the feed after "b" first and the one after "a"
    // second, so the tail starts at "b"; with fewer feeds than count, start stays 0 and the whole
    // text is kept.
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
    if (const std::size_t first_break = end.find('\n'); first_break != std::string_view::npos) {
      end.remove_prefix(first_break + 1);
    } else {
      // One line longer than the window: its end, from the first whole character.
      std::size_t skip = 0;
      // UTF-8 continuation bytes have 10 as their top two bits; at most three are skipped, as no
      // character has more.
      while (skip < 3 && skip < end.size() &&
             (static_cast<unsigned char>(end[skip]) & 0xC0) == 0x80)
        ++skip;
      end.remove_prefix(skip);
    }
  }
  // The check comes after the cut, so a character split by the window's start does not empty the
  // whole tail.
  if (!platform::is_valid_utf8(end)) return {};
  return last_lines(end);
}

std::string backend_log_tail(const platform::Path& log_file) {
  auto end = platform::read_file_end(log_file, kLogTailWindowBytes);
  if (!end) return {};
  return log_tail_of_end(end->bytes, end->whole);
}

}  // namespace orivane::backend
