#include "platform/ui/webview2/tray_icon_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/native_tray_icon.h"
#include "platform/ui/webview2/native_menu_win.h"
#include "platform/wide_text_win.h"

namespace orivane::platform::ui {
namespace webview2 {
namespace {

int g_live_tray_icons = 0;

// Sent to every top-level window when the shell starts again, its notification area empty.
UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

// The size of `width` x `height` scaled down, keeping its proportions, to fit in `fit_width` x
// `fit_height`; unchanged when it fits already.
SIZE fitted_size(int width, int height, int fit_width, int fit_height) {
  if (width <= fit_width && height <= fit_height) return SIZE{width, height};
  const std::int64_t across = static_cast<std::int64_t>(width) * fit_height;
  const std::int64_t down = static_cast<std::int64_t>(height) * fit_width;
  if (across >= down)
    return SIZE{fit_width, static_cast<LONG>(std::max<std::int64_t>(1, down / width))};
  return SIZE{static_cast<LONG>(std::max<std::int64_t>(1, across / height)), fit_height};
}

}  // namespace

HICON icon_from_rgba(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return nullptr;
  const int small_width = std::max(1, GetSystemMetrics(SM_CXSMICON));
  const int small_height = std::max(1, GetSystemMetrics(SM_CYSMICON));
  const bool scaled = image.width > small_width || image.height > small_height;
  const SIZE picture = fitted_size(image.width, image.height, small_width, small_height);
  const int side = std::max(image.width, image.height);
  const int canvas_width = scaled ? small_width : side;
  const int canvas_height = scaled ? small_height : side;
  const int left = (canvas_width - picture.cx) / 2;
  const int top = (canvas_height - picture.cy) / 2;

  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = canvas_width;
  format.bmiHeader.biHeight = -canvas_height;  // top row first, as the image is
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (colour == nullptr || bits == nullptr) {
    if (colour != nullptr) DeleteObject(colour);
    return nullptr;
  }
  auto* bgra = static_cast<std::uint8_t*>(bits);
  std::fill(bgra, bgra + static_cast<std::size_t>(canvas_width) * canvas_height * 4, 0);
  // The mask shows where the icon is transparent; the system reads it only when no pixel has alpha.
  const int mask_stride = (canvas_width + 15) / 16 * 2;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(mask_stride) * canvas_height, 0xff);

  const auto* rgba = reinterpret_cast<const std::uint8_t*>(image.rgba.data());
  for (int y = 0; y < picture.cy; ++y) {
    const int from_y = static_cast<int>(static_cast<std::int64_t>(y) * image.height / picture.cy);
    const int to_y = std::max(
        from_y + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * image.height / picture.cy));
    for (int x = 0; x < picture.cx; ++x) {
      const int from_x = static_cast<int>(static_cast<std::int64_t>(x) * image.width / picture.cx);
      const int to_x = std::max(
          from_x + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * image.width / picture.cx));
      // Colours weighed by their alpha, so that transparent pixels lend the average no colour.
      std::uint64_t red = 0, green = 0, blue = 0, alpha = 0, count = 0;
      for (int source_y = from_y; source_y < to_y; ++source_y)
        for (int source_x = from_x; source_x < to_x; ++source_x) {
          const std::uint8_t* pixel =
              rgba + (static_cast<std::size_t>(source_y) * image.width + source_x) * 4;
          red += std::uint64_t{pixel[0]} * pixel[3];
          green += std::uint64_t{pixel[1]} * pixel[3];
          blue += std::uint64_t{pixel[2]} * pixel[3];
          alpha += pixel[3];
          ++count;
        }
      const int out_x = left + x, out_y = top + y;
      std::uint8_t* out = bgra + (static_cast<std::size_t>(out_y) * canvas_width + out_x) * 4;
      if (alpha != 0) {
        out[0] = static_cast<std::uint8_t>(blue / alpha);
        out[1] = static_cast<std::uint8_t>(green / alpha);
        out[2] = static_cast<std::uint8_t>(red / alpha);
        out[3] = static_cast<std::uint8_t>(alpha / count);
      }
      if (out[3] != 0)
        mask[static_cast<std::size_t>(out_y) * mask_stride + out_x / 8] &=
            static_cast<std::uint8_t>(~(0x80 >> (out_x % 8)));
    }
  }
  HBITMAP transparency = CreateBitmap(canvas_width, canvas_height, 1, 1, mask.data());
  HICON icon = nullptr;
  if (transparency != nullptr) {
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = transparency;
    parts.hbmColor = colour;
    // The icon holds copies of both bitmaps.
    icon = CreateIconIndirect(&parts);
    DeleteObject(transparency);
  }
  DeleteObject(colour);
  return icon;
}

namespace {

class Win32TrayIcon final : public NativeTrayIcon {
 public:
  Win32TrayIcon(const RgbaImage& image, const std::string& tooltip, TrayIconHandlers handlers)
      : handlers_(std::move(handlers)),
        icon_(icon_from_rgba(image)),
        tooltip_(notify_icon_tooltip(tooltip)) {
    ++g_live_tray_icons;
    static const ATOM registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &Win32TrayIcon::procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kTrayIconWindowClass;
      return RegisterClassExW(&window_class);
    }();
    // Top-level, never shown: it hears the shell's broadcasts, and no taskbar button is made.
    if (registered != 0)
      window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayIconWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
  }

  ~Win32TrayIcon() override {
    // A menu open at this moment (the icon closed from within its modal loop) ends unheard.
    if (menu_open_ != nullptr) *menu_open_ = false;
    if (added_) {
      NOTIFYICONDATAW data = notify_data();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (window_ != nullptr) {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    if (icon_ != nullptr) DestroyIcon(icon_);
    --g_live_tray_icons;
  }

  // Puts the icon in the notification area; false when there is none.
  bool add() {
    if (window_ == nullptr) return false;
    NOTIFYICONDATAW data = notify_data();
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    added_ = true;
    // Version 4 reports a click as NIN_SELECT and the right button as WM_CONTEXTMENU, keyboard
    // included; systems without it send the mouse's own messages.
    data.uVersion = NOTIFYICON_VERSION_4;
    version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
    return true;
  }

  bool set_image(const RgbaImage& image) override {
    // An image the system refuses leaves the one shown in place rather than a blank icon.
    HICON fresh = icon_from_rgba(image);
    if (fresh == nullptr) return false;
    HICON shown = std::exchange(icon_, fresh);
    modify();
    // The notification area has its own copy of the icon by now.
    if (shown != nullptr) DestroyIcon(shown);
    return true;
  }

  void set_tooltip(const std::string& tooltip) override {
    tooltip_ = notify_icon_tooltip(tooltip);
    modify();
  }

  void set_menu(const std::vector<MenuItem>& items) override { menu_ = items; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == kTrayIconMessage) {
      self->notified(wparam, lparam);
      return 0;
    }
    if (self != nullptr && message != 0 && message == taskbar_created_message()) {
      self->add_again();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  NOTIFYICONDATAW notify_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayIconMessage;
    data.hIcon = icon_;
    std::wmemcpy(data.szTip, tooltip_.c_str(), tooltip_.size() + 1);
    return data;
  }

  void modify() {
    if (!added_) return;
    NOTIFYICONDATAW data = notify_data();
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  // The shell started again, without the icons it showed.
  void add_again() {
    const bool was_added = std::exchange(added_, false);
    // The broadcast also comes when the shell merely redraws: then the icon is still there.
    if (!add() && was_added) {
      added_ = true;
      modify();
    }
  }

  void notified(WPARAM wparam, LPARAM lparam) {
    const UINT event = version_4_ ? LOWORD(lparam) : static_cast<UINT>(lparam);
    POINT at{};
    switch (event) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
        // Version 4 sends WM_LBUTTONUP as well; only NIN_SELECT counts there.
        if (version_4_) clicked();
        return;
      case WM_LBUTTONUP:
        if (!version_4_) clicked();
        return;
      case WM_CONTEXTMENU:
        if (version_4_) {
          // Where the menu opens: the pointer, or the icon when the keyboard asked for it.
          at = POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        } else {
          GetCursorPos(&at);
        }
        open_menu(at);
        return;
      case WM_RBUTTONUP:
        if (version_4_) return;
        GetCursorPos(&at);
        open_menu(at);
        return;
      default:
        return;
    }
  }

  void clicked() {
    // A copy: the handler may end the icon, and with it the handler.
    if (auto on_click = handlers_.on_click) on_click();
  }

  void open_menu(POINT at) {
    if (menu_.empty() || menu_open_ != nullptr) return;
    // Numbers of this menu's own, handed back by TrackPopupMenu rather than sent as WM_COMMAND.
    std::vector<std::string> ids;
    HMENU popup = CreatePopupMenu();
    if (popup == nullptr) return;
    build_win32_menu(popup, menu_, [&ids](const std::string& id) -> UINT {
      if (ids.size() >= 0xffff) return 0;
      ids.push_back(id);
      return static_cast<UINT>(ids.size());
    });
    const HWND window = window_;
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    bool still_here = true;
    menu_open_ = &still_here;
    const UINT align =
        GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                                                    align | TPM_BOTTOMALIGN,
                                         at.x, at.y, 0, window, nullptr));
    // So that the next click on the icon opens the menu again rather than only closing it.
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(popup);
    if (!still_here) return;  // the icon went while its menu was open
    menu_open_ = nullptr;
    if (chosen == 0 || chosen > ids.size()) return;
    if (auto on_choice = handlers_.on_menu_choice) on_choice(ids[chosen - 1]);
  }

  TrayIconHandlers handlers_;
  HICON icon_ = nullptr;
  std::wstring tooltip_;
  std::vector<MenuItem> menu_;
  HWND window_ = nullptr;
  bool added_ = false;
  bool version_4_ = false;
  // While the icon's menu is open: cleared when the icon goes meanwhile.
  bool* menu_open_ = nullptr;
};

}  // namespace

std::wstring notify_icon_tooltip(std::string_view tooltip) {
  std::wstring wide = wide_from_utf8(tooltip);
  if (wide.size() <= kMaxTrayTooltipUnits) return wide;
  std::size_t kept = kMaxTrayTooltipUnits;
  if (IS_HIGH_SURROGATE(wide[kept - 1])) --kept;
  wide.resize(kept);
  return wide;
}

int live_win32_tray_icons() { return g_live_tray_icons; }

}  // namespace webview2

std::unique_ptr<NativeTrayIcon> make_tray_icon(const RgbaImage& image, const std::string& tooltip,
                                               TrayIconHandlers handlers) {
  auto icon = std::make_unique<webview2::Win32TrayIcon>(image, tooltip, std::move(handlers));
  if (!icon->add()) return nullptr;
  return icon;
}

}  // namespace orivane::platform::ui
