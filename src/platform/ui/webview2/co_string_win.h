// Strings that WebView2 and the shell allocate with CoTaskMemAlloc.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>

#include "platform/wide_text_win.h"

namespace orivane::platform::ui::webview2 {

inline std::wstring wide(std::string_view text) { return wide_from_utf8(text); }
inline std::string narrow(std::wstring_view text) { return utf8_from_wide(text); }

// Takes such a string, frees it and returns it as UTF-8; "" for null. Thread: any.
inline std::string take_co_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = utf8_from_wide(text);
  CoTaskMemFree(text);
  return out;
}

}  // namespace orivane::platform::ui::webview2
