// The window's properties as Win32 reports them: screen pixels, which are physical ones in this
// per-monitor DPI aware program, with the window's DPI as the scale factor.
#pragma once

#include <windows.h>

#include "platform/ui/window_readings.h"

namespace orivane::platform::ui::webview2 {

// Thread: the window's.
WindowReadings read_win32_window(HWND window);

// Maximises the window, or restores it when it is maximised. Thread: the window's.
void toggle_maximized(HWND window);

// Light or dark, as the user's setting for applications says (light when it is not set).
// Thread: any.
Theme system_theme();

}  // namespace orivane::platform::ui::webview2
