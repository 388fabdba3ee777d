#include "platform/utf8.h"

#include <cstdint>

namespace orivane::platform {
namespace {

struct SequenceShape {
  size_t length = 0;                     // 0: not a lead byte
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
};

// What a sequence that starts with `b0` must look like; the narrower second-byte ranges rule out
// overlong forms, surrogates and values past U+10FFFF.
SequenceShape shape_of(std::uint8_t b0) {
  if (b0 < 0x80) return {1};
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 >= 0xE0 && b0 <= 0xEF)
    return {3, static_cast<std::uint8_t>(b0 == 0xE0 ? 0xA0 : 0x80),
            static_cast<std::uint8_t>(b0 == 0xED ? 0x9F : 0xBF)};
  if (b0 >= 0xF0 && b0 <= 0xF4)
    return {4, static_cast<std::uint8_t>(b0 == 0xF0 ? 0x90 : 0x80),
            static_cast<std::uint8_t>(b0 == 0xF4 ? 0x8F : 0xBF)};
  return {};
}

// How many bytes from `i` belong to the sequence they begin: all of a well-formed one, or the
// longest start of one that could still have been well-formed (at least one byte).
size_t span_at(std::string_view s, size_t i, bool& well_formed) {
  const auto byte = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const SequenceShape shape = shape_of(byte(i));
  well_formed = false;
  if (shape.length == 0) return 1;
  if (shape.length == 1) {
    well_formed = true;
    return 1;
  }
  size_t k = 1;
  if (i + k < s.size() && byte(i + k) >= shape.low && byte(i + k) <= shape.high) {
    ++k;
    while (k < shape.length && i + k < s.size() && (byte(i + k) & 0xC0) == 0x80) ++k;
  }
  well_formed = k == shape.length;
  return k;
}

// Length of the well-formed sequence that starts at `i`, or 0 when it is ill-formed.
size_t sequence_length(std::string_view s, size_t i) {
  bool well_formed;
  const size_t length = span_at(s, i, well_formed);
  return well_formed ? length : 0;
}

char32_t decode_at(std::string_view s, size_t i, size_t length) {
  const auto byte = [&](size_t k) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(s[k]));
  };
  switch (length) {
    case 1:
      return byte(i);
    case 2:
      return ((byte(i) & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    case 3:
      return ((byte(i) & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    default:
      return ((byte(i) & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
             (byte(i + 3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

enum class Direction { kNeutral, kLeftToRight, kRightToLeft };

// The strong direction of a character, close enough for picking a paragraph's direction: the
// right-to-left blocks, and the letters of everything else.
Direction direction_of(char32_t c) {
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
      (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F)  // U+200F RIGHT-TO-LEFT MARK
    return Direction::kRightToLeft;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x200E)
    return Direction::kLeftToRight;
  // Below U+00C0 nothing else is a letter; punctuation, symbols and marks of their own blocks
  // are neutral too.
  if (c < 0x00C0 || c == 0x00D7 || c == 0x00F7 || (c >= 0x2000 && c <= 0x2BFF) ||
      (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE6F) || c >= 0xFFF0)
    return Direction::kNeutral;
  return Direction::kLeftToRight;
}

}  // namespace

bool starts_right_to_left(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = sequence_length(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    const Direction direction = direction_of(decode_at(text, i, length));
    if (direction != Direction::kNeutral) return direction == Direction::kRightToLeft;
    i += length;
  }
  return false;
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    // ASCII runs are the common case in logs; skip them without the general decoder.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    bool well_formed;
    const size_t length = span_at(bytes, i, well_formed);
    // One U+FFFD for each ill-formed sequence: a cut-off character is one mark, not one per byte.
    if (well_formed)
      out.append(bytes.substr(i, length));
    else
      out += "\xEF\xBF\xBD";
    i += length;
  }
  return out;
}

std::string_view without_cut_last_character(std::string_view bytes) {
  size_t start = bytes.size();
  // A sequence is at most four bytes: its lead byte is among the last four.
  while (start > 0 && bytes.size() - start < 4) {
    --start;
    if ((static_cast<std::uint8_t>(bytes[start]) & 0xC0) != 0x80) break;
  }
  if (start == bytes.size()) return bytes;
  bool well_formed;
  const size_t length = span_at(bytes, start, well_formed);
  const bool cut_short = !well_formed &&
                         shape_of(static_cast<std::uint8_t>(bytes[start])).length > 1 &&
                         start + length == bytes.size();
  return cut_short ? bytes.substr(0, start) : bytes;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t length = sequence_length(text, begin);
    if (length == 0 || !is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;  // back up to the lead byte of the last character
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const size_t length = sequence_length(text, start);
    if (length == 0 || start + length != end || !is_white_space(decode_at(text, start, length)))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace orivane::platform
