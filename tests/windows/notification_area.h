// Stands in for the notification area where Wine has none: under its null graphics driver (the
// tests' headless setting) Wine's desktop, explorer.exe, cannot make its tray window
// ("Shell_TrayWnd"), and Shell_NotifyIconW fails for want of it. The stand-in is a window of that
// class in the test process that answers as Wine's tray window does: shell32 sends it WM_COPYDATA
// with the NIM_ operation in dwData, the icon's window in wParam and the icon's data in Wine's own
// layout. Where a real notification area exists (Windows, Wine with a display) it is left alone
// and the real one answers.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <map>
#include <string>
#include <utility>

namespace orivane::testing {

class StandInNotificationArea {
 public:
  struct Icon {
    UINT callback_message = 0;
    std::wstring tooltip;
    UINT version = 0;
  };
  using IconKey = std::pair<HWND, UINT>;  // the icon's window and its number there

  StandInNotificationArea() {
    const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!wine || FindWindowExW(nullptr, nullptr, kClass, nullptr) != nullptr) return;
    static const ATOM registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &StandInNotificationArea::procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kClass;
      return RegisterClassExW(&window_class);
    }();
    if (registered != 0)
      window_ = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), this);
  }
  StandInNotificationArea(const StandInNotificationArea&) = delete;
  StandInNotificationArea& operator=(const StandInNotificationArea&) = delete;
  ~StandInNotificationArea() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  // Whether this stands in (and the icons below are what the shell holds).
  bool standing_in() const { return window_ != nullptr; }
  const std::map<IconKey, Icon>& icons() const { return icons_; }

 private:
  static constexpr wchar_t kClass[] = L"Shell_TrayWnd";

  // Wine's layout of an icon's data, up to the members read here.
  struct WineNotifyData {
    LONG window;
    UINT id;
    UINT flags;
    UINT callback_message;
    WCHAR tip[128];
    DWORD state;
    DWORD state_mask;
    WCHAR info[256];
    UINT timeout_or_version;
  };

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<StandInNotificationArea*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || message != WM_COPYDATA)
      return DefWindowProcW(window, message, wparam, lparam);
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (copy->cbData < sizeof(WineNotifyData)) return FALSE;
    const auto* data = static_cast<const WineNotifyData*>(copy->lpData);
    return self->answer(copy->dwData, IconKey{reinterpret_cast<HWND>(wparam), data->id}, *data);
  }

  BOOL answer(ULONG_PTR operation, IconKey key, const WineNotifyData& data) {
    auto found = icons_.find(key);
    switch (operation) {
      case NIM_ADD:
        if (found != icons_.end()) return FALSE;
        found = icons_.emplace(key, Icon{}).first;
        break;
      case NIM_MODIFY:
      case NIM_SETVERSION:
        if (found == icons_.end()) return FALSE;
        break;
      case NIM_DELETE:
        if (found == icons_.end()) return FALSE;
        icons_.erase(found);
        return TRUE;
      default:
        return FALSE;
    }
    if (operation == NIM_SETVERSION) {
      found->second.version = data.timeout_or_version;
      return TRUE;
    }
    if (data.flags & NIF_MESSAGE) found->second.callback_message = data.callback_message;
    if (data.flags & NIF_TIP) found->second.tooltip = std::wstring(data.tip, wcsnlen(data.tip, 128));
    return TRUE;
  }

  HWND window_ = nullptr;
  std::map<IconKey, Icon> icons_;
};

}  // namespace orivane::testing
