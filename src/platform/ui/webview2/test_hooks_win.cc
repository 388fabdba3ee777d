// What the test build's seams need of Windows: the variables, read as UTF-16 so that paths keep
// every character whatever the system's code page, and a timer on the message loop.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/ui/test_hooks.h"
#include "platform/ui/webview2/native_menu_win.h"
#include "platform/ui/webview2/tray_icon_win.h"
#include "platform/wide_text_win.h"

namespace orivane::platform::ui::test_hooks {
namespace {

// The one timer's tick: a thread timer's procedure gets no pointer of its own.
std::function<bool()>* g_tick = nullptr;

void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  if (g_tick == nullptr || !(*g_tick)()) {
    KillTimer(nullptr, timer);
    delete std::exchange(g_tick, nullptr);
  }
}

}  // namespace

std::optional<std::string> variable(std::string_view name) {
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(wide_from_utf8(name).c_str(), buffer, 32768);
  if (length == 0 || length >= 32768) return std::nullopt;
  return utf8_from_wide(std::wstring_view(buffer, length));
}

// One timer at a time: the page probe is the only one.
int live_native_menus() { return webview2::live_win32_menus(); }
int live_native_tray_icons() { return webview2::live_win32_tray_icons(); }

void every_100_ms(std::function<bool()> tick) {
  delete std::exchange(g_tick, new std::function<bool()>(std::move(tick)));
  SetTimer(nullptr, 0, 100, &on_timer);
}

std::vector<std::string> open_menu_items() { return {}; }

}  // namespace orivane::platform::ui::test_hooks
