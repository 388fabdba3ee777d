// UTF-8 inside, UTF-16 at the WebView2 and Win32 calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace orivane::platform::ui::webview2 {

// Ill-formed UTF-8 becomes U+FFFD. Thread: any.
std::wstring wide(std::string_view text);
// Unpaired surrogates become U+FFFD. Thread: any.
std::string narrow(std::wstring_view text);
// Takes a string that WebView2 allocated with CoTaskMemAlloc, frees it and returns it as UTF-8;
// "" for null. Thread: any.
std::string take_co_string(LPWSTR text);

}  // namespace orivane::platform::ui::webview2
