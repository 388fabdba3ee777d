/*
 * Parses the port out of a readiness line and builds the studio address and the token's text from
 * the given values, with no shared state.
 */
#include "backend/readiness_line.h"

#include "platform/utf8.h"

namespace orivane::backend {
namespace {

constexpr std::string_view kStudioHost = "http://127.0.0.1:";

}  // namespace

std::optional<std::uint16_t> parse_readiness_line(std::string_view line) {
  if (!line.starts_with(kReadinessPrefix)) return std::nullopt;
  // After trimming and one optional '+', only digits may remain. "TLX_READY port= +8080 " gives
  // 8080, leading zeros pass ("0080" is 80), and "+" alone or "80a" gives no port.
  std::string_view number =
      platform::trim_unicode_white_space(line.substr(kReadinessPrefix.size()));
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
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

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High nibble first, so byte 0xA5 becomes "a5".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace orivane::backend
