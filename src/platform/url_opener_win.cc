#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string_view>

#include "platform/url_opener.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void open_url(const std::string& url) {
  // Only web addresses reach the shell's handler; a file: or custom scheme could start programs.
  if (!starts_with_ignoring_case(url, "http://") && !starts_with_ignoring_case(url, "https://"))
    return;
  (void)::ShellExecuteW(nullptr, L"open", wide_from_utf8(url).c_str(), nullptr, nullptr,
                        SW_SHOWNORMAL);
}

}  // namespace orivane::platform
