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
