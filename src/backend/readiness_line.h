// The backend's readiness line ("TLX_READY port=N" on its standard output) and the studio URL the
// port leads to. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orivane::backend {

inline constexpr std::string_view kReadinessPrefix = "TLX_READY port=";

// The port of a readiness line: the prefix at the first byte, then (Unicode white space around
// it allowed) decimal digits with an optional "+", 0 to 65535. Anything else is an ordinary line.
// `line` must be valid UTF-8.
std::optional<std::uint16_t> parse_readiness_line(std::string_view line);

// "http://127.0.0.1:" + port + "/studio.html?v=" + version + "&t=" + token, nothing escaped.
std::string studio_url(std::uint16_t port, std::string_view version, std::string_view token);

// The launch token's text: two lowercase hexadecimal digits per random byte, in byte order.
std::string hex_text(std::span<const std::uint8_t> bytes);

}  // namespace orivane::backend
