/*
 * Strict Base64: is_canonical gates decoding so that each byte string has exactly one accepted
 * text; decoding then gathers six bits per character and emits a byte whenever eight are held, and
 * encoding turns each three-byte group into four characters.
 */
#include "platform/base64.h"

#include <cstdint>

namespace orivane::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

int alphabet_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Length a multiple of four, alphabet only, at most two '=' at the very end, and the bits that the
// padding drops set to zero, so that each byte string has exactly one accepted text.
bool is_canonical(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view body = text.substr(0, text.size() - padding);
  for (char c : body)
    if (!is_alphabet(c)) return false;
  // One '=' leaves three characters carrying 18 bits for 16, so the last one's low two bits must
  // be zero; two '=' leave 12 bits for 8, so its low four must be zero.
  if (padding == 1 && (alphabet_value(body.back()) & 0x3) != 0) return false;
  if (padding == 2 && (alphabet_value(body.back()) & 0xf) != 0) return false;
  return true;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!is_canonical(text)) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet_value(c));
    bit_count += 6;
    // Unemitted bits stay below bit_count; older ones are cut off by the 0xff mask, so the uint32
    // may wrap without harm.
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<char>((bits >> bit_count) & 0xff));
    }
  }
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 0x3f];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    text += kAlphabet[(group >> 18) & 0x3f];
    text += kAlphabet[(group >> 12) & 0x3f];
    // Example: the single byte 'M' (0x4D) encodes as "TQ==", and two bytes give three characters
    // and one '='.
    text += rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
    text += '=';
  }
  return text;
}

}  // namespace orivane::platform
