// What the WebView2 window tells the user when WebView2 cannot start. Every text the user reads
// about it is written here and nowhere else. Pure functions.
#pragma once

#include <windows.h>

#include <string>

namespace orivane::platform::ui::webview2 {

// The user's messages for the three ways WebView2 can fail to start: each says that the runtime
// is needed, then names the failing step. Thread: any.
std::string loader_missing_message(const std::string& os_error_text);
std::string runtime_missing_message(HRESULT result);
std::string controller_failed_message(HRESULT result);

// "0x80070002". Thread: any.
std::string hresult_text(HRESULT result);

}  // namespace orivane::platform::ui::webview2
