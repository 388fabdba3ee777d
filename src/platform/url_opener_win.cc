#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string_view>

#include "platform/ascii.h"
#include "platform/url_opener.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
void open_url(const std::string& url) {
  // Only web addresses reach the shell's handler; a file: or custom scheme could start programs.
  if (!starts_with_ignoring_ascii_case(url, "http://") &&
      !starts_with_ignoring_ascii_case(url, "https://"))
    return;
  (void)::ShellExecuteW(nullptr, L"open", wide_from_utf8(url).c_str(), nullptr, nullptr,
                        SW_SHOWNORMAL);
}

}  // namespace orivane::platform
