// The window's place as Windows keeps it: read when the window closes and applied when it is
// made, in screen coordinates (the units of the monitors' work areas). What to do with it is the
// application's (app/window_state).
#pragma once

#include <windows.h>

#include "platform/ui/web_window.h"

namespace orivane::platform::ui::webview2 {

// The rectangle the window returns to from maximised or minimised, and whether it is maximised
// (or minimised from maximised). Thread: the window's.
WindowGeometry window_geometry(HWND window);

// Puts the window's normal rectangle at `place`; showing it maximised afterwards keeps `place`
// as the rectangle it returns to. Thread: the window's.
void place_window(HWND window, const DesktopRect& place);

// The outer size of `window` for a client area of `width` x `height` logical pixels at the
// window's DPI, with its style's frame and, while it has one, its menu bar (a bar of one row).
// Thread: any.
SIZE outer_size(HWND window, int width, int height);

}  // namespace orivane::platform::ui::webview2
