/*
 * Fills a WindowReadings snapshot for a Win32 window from its rectangles, style bits and state
 * flags, its DPI and every display monitor, turning each RECT into a PixelRect in screen pixels.
 * Both DPI lookups find their functions at run time and fall back to 96 DPI when a function is
 * missing or answers nothing, so the scale factor is then 1.0. Every monitor reading goes through
 * read_monitor: the current one, the primary one and, through the EnumDisplayMonitors callback,
 * the whole list. The light or dark theme comes from the user's registry setting.
 */
#include "platform/ui/webview2/window_readings_win.h"

#include <string>
#include <vector>

#include "platform/ui/webview2/co_string_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

// Per-monitor DPI calls that older systems lack, looked up once. 96 is 100 %.
UINT window_dpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // The function-local static is initialised once, on the first call; when user32 has no such
  // export it stays null and every call falls back. The cast goes through void* to turn
  // GetProcAddress's FARPROC into the right function type.
  static auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  // A zero answer is treated like a missing function, so the result is never 0.
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

UINT monitor_dpi(HMONITOR monitor) {
  // shcore.dll's GetDpiForMonitor, MDT_EFFECTIVE_DPI.
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Loaded once, only from System32, and kept in a static that is never freed, so the function
  // pointer below stays usable for the life of the process.
  static HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  static auto get_dpi = shcore != nullptr
                            ? reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void*>(
                                  GetProcAddress(shcore, "GetDpiForMonitor")))
                            : nullptr;
  UINT x = 0, y = 0;
  // The 0 is MDT_EFFECTIVE_DPI and only the horizontal value is used; a failed call or a zero x
  // gives 96.
  if (get_dpi != nullptr && SUCCEEDED(get_dpi(monitor, 0, &x, &y)) && x != 0) return x;
  return USER_DEFAULT_SCREEN_DPI;
}

// 144 DPI gives 1.5; 96 gives 1.0.
double scale_of(UINT dpi) { return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI; }

PixelRect pixel_rect(const RECT& rect) {
  // RECT's right and bottom are exclusive: {10, 20, 110, 220} becomes x 10, y 20, width 100,
  // height 200.
  return PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Nothing for a null handle or a failed GetMonitorInfoW; the area is rcMonitor, the whole monitor
// rather than its work area.
std::optional<MonitorReading> read_monitor(HMONITOR monitor) {
  if (monitor == nullptr) return std::nullopt;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return MonitorReading{narrow(info.szDevice), pixel_rect(info.rcMonitor),
                        scale_of(monitor_dpi(monitor))};
}

// `data` carries the vector's address; returning TRUE keeps the enumeration going, so a monitor
// that cannot be read is only skipped.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  if (auto reading = read_monitor(monitor))
    reinterpret_cast<std::vector<MonitorReading>*>(data)->push_back(std::move(*reading));
  return TRUE;
}

std::string window_title(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return "";
  // Room for the length plus the terminator; the count actually copied can be smaller, and the
  // resize keeps only that.
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, title.data(), length + 1);
  title.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return narrow(title);
}

}  // namespace

Theme system_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  // Light is the answer whenever the value is missing or is not a DWORD.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) != ERROR_SUCCESS)
    return Theme::kLight;
  return light == 0 ? Theme::kDark : Theme::kLight;
}

// When a call fails, its fields keep their defaults; a failed client-area read leaves inner, and
// so webview, at zero.
WindowReadings read_win32_window(HWND window) {
  WindowReadings r;
  RECT outer{};
  if (GetWindowRect(window, &outer)) r.outer = pixel_rect(outer);
  RECT client{};
  // The client area's origin (0, 0), turned into screen coordinates by ClientToScreen.
  POINT corner{0, 0};
  if (GetClientRect(window, &client) && ClientToScreen(window, &corner))
    r.inner = PixelRect{corner.x, corner.y, client.right - client.left,
                        client.bottom - client.top};
  // The webview fills the client area, which the menu bar (drawn in the frame) is not part of.
  r.webview = PixelRect{0, 0, r.inner.width, r.inner.height};
  r.scale_factor = scale_of(window_dpi(window));
  r.current_monitor = read_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  const POINT origin{0, 0};
  // The primary monitor is the one that holds screen point (0, 0).
  r.primary_monitor = read_monitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
  // The return value is not checked, so the list holds whatever monitors were read.
  EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&r.monitors));

  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  r.maximized = IsZoomed(window) != FALSE;
  r.minimized = IsIconic(window) != FALSE;
  r.visible = IsWindowVisible(window) != FALSE;
  r.focused = GetForegroundWindow() == window;
  // WS_CAPTION is two bits, and both must be set.
  r.decorated = (style & WS_CAPTION) == WS_CAPTION;
  r.resizable = (style & WS_THICKFRAME) != 0;
  // Full screen is a window without a frame that covers its whole monitor.
  if (r.current_monitor && !r.decorated && !r.minimized)
    r.fullscreen = r.outer == r.current_monitor->area;
  r.title = window_title(window);
  r.theme = system_theme();
  return r;
}

void toggle_maximized(HWND window) {
  // Any state other than maximised, minimised included, is maximised.
  ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

}  // namespace orivane::platform::ui::webview2
