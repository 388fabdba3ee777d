#include "platform/base64.h"

#include <glib.h>

namespace orivane::platform {
namespace {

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
  if (padding == 1 && (alphabet_value(body.back()) & 0x3) != 0) return false;
  if (padding == 2 && (alphabet_value(body.back()) & 0xf) != 0) return false;
  return true;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!is_canonical(text)) return std::nullopt;
  if (text.empty()) return std::string();
  const std::string terminated(text);
  gsize length = 0;
  guchar* decoded = g_base64_decode(terminated.c_str(), &length);
  std::string bytes(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace orivane::platform
