/*
 * Converts text between UTF-8 and UTF-16 with the Win32 calls, in two passes: the first call only
 * measures, the second fills a string of exactly that size.
 */
#include "platform/ui/webview2/wide_text_win.h"

#include <objbase.h>

namespace orivane::platform::ui::webview2 {

std::wstring wide(std::string_view text) {
  // A zero length would make the measuring call fail, so empty input returns at once.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  // The view stops at the string's terminating null; the copy must be made before the memory is
  // freed.
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace orivane::platform::ui::webview2
