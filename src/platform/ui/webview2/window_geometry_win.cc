#include "platform/ui/webview2/window_geometry_win.h"

#include <vector>

namespace orivane::platform::ui {
namespace {

BOOL CALLBACK add_work_area(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& work = info.rcWork;
    reinterpret_cast<std::vector<DesktopRect>*>(data)->push_back(
        DesktopRect{work.left, work.top, work.right - work.left, work.bottom - work.top});
  }
  return TRUE;
}

}  // namespace

std::vector<DesktopRect> monitor_work_areas() {
  std::vector<DesktopRect> areas;
  EnumDisplayMonitors(nullptr, nullptr, &add_work_area, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

namespace webview2 {

namespace {

// Per-monitor DPI calls that older systems lack, looked up once.
UINT dpi_of(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

// The outer size of a window whose client area is `width` x `height` logical pixels.
SIZE outer_size(HWND window, int width, int height) {
  const UINT dpi = dpi_of(window);
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  using AdjustFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static auto adjust_for_dpi = reinterpret_cast<AdjustFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // With a menu bar the frame holds it too: the page's area keeps the size asked for.
  const BOOL menu = GetMenu(window) != nullptr ? TRUE : FALSE;
  if (adjust_for_dpi != nullptr)
    adjust_for_dpi(&rect, style, menu, ex_style, dpi);
  else
    AdjustWindowRectEx(&rect, style, menu, ex_style);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

WindowGeometry window_geometry(HWND window) {
  WindowGeometry geometry;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return geometry;
  geometry.maximized = IsIconic(window) ? (placement.flags & WPF_RESTORETOMAXIMIZED) != 0
                                        : IsZoomed(window) != FALSE;
  // The normal rectangle is in workspace coordinates, which start at the corner of its monitor's
  // work area: a task bar along the top or the left moves them against the screen's.
  RECT normal = placement.rcNormalPosition;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &monitor))
    OffsetRect(&normal, monitor.rcWork.left - monitor.rcMonitor.left,
               monitor.rcWork.top - monitor.rcMonitor.top);
  geometry.normal =
      DesktopRect{normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top};
  return geometry;
}

void place_window(HWND window, const DesktopRect& place) {
  SetWindowPos(window, nullptr, place.x, place.y, place.width, place.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace webview2
}  // namespace orivane::platform::ui
