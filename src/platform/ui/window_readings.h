// What the window's page may read about its window, as the system reports it at the moment of
// reading. Toolkit-neutral: GTK's window (ui/gtk/) and the Win32 window (ui/webview2/) fill it,
// the application answers the page from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orivane::platform::ui {

// A place and size in physical pixels (device pixels: GTK's logical ones times the scale factor).
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct MonitorReading {
  // The name the system gives the monitor (its model on Linux, its device name such as
  // "\\.\DISPLAY1" on Windows); "" when it gives none.
  std::string name;
  PixelRect area;  // the whole monitor, on the desktop
  double scale_factor = 1.0;
};

enum class Theme { kLight, kDark };

struct WindowReadings {
  // The page's area (the client area) and the whole window with its frame, on the desktop.
  PixelRect inner;
  PixelRect outer;
  // The webview itself, the page's own area: its size, and its position relative to the inner
  // area's top-left corner (a menu bar above it moves it down). A host that does not measure it
  // leaves it empty, and the page API reads the whole inner area in its place.
  PixelRect webview;
  // Physical pixels per logical pixel for the window.
  double scale_factor = 1.0;
  // The monitor that holds most of the window, the primary one, and all of them; the first two
  // are unknown when the system names none.
  std::optional<MonitorReading> current_monitor;
  std::optional<MonitorReading> primary_monitor;
  std::vector<MonitorReading> monitors;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = false;
  bool resizable = false;
  std::string title;
  // Light or dark, as the system's setting for applications says.
  Theme theme = Theme::kLight;
};

}  // namespace orivane::platform::ui
