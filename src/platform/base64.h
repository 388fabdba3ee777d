// Standard Base64 (RFC 4648, with padding). Decoding is strict: a key or signature with a stray
// character, missing padding or stray bits must be refused, not silently read as something else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orivane::platform {

// Nothing when `text` is not canonical padded Base64. Thread: any.
std::optional<std::string> decode_base64(std::string_view text);
// Thread: any.
std::string encode_base64(std::string_view bytes);

}  // namespace orivane::platform
