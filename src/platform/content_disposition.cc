/*
 * Reads only the disposition type, the text before the first ';' trimmed of blanks, and compares
 * it with "attachment" ignoring ASCII case.
 */
#include "platform/content_disposition.h"

#include "platform/ascii.h"

namespace orivane::platform {

bool is_attachment_disposition(std::string_view content_disposition) {
  // With no ';', find gives npos and substr keeps the whole value.
  std::string_view type = content_disposition.substr(0, content_disposition.find(';'));
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!type.empty() && space(type.front())) type.remove_prefix(1);
  while (!type.empty() && space(type.back())) type.remove_suffix(1);
  return equals_ignoring_ascii_case(type, "attachment");
}

}  // namespace orivane::platform
