// An X notification area as far as a tray icon sees it (the system tray protocol over XEmbed),
// for the end-to-end tests of the page's tray icons: it owns the screen's tray selection, takes in
// each icon that asks to dock, and shows it, so that xdotool can click the icon as a user does.
// Xlib stays inside its source file: its macros (None, Bool, Status) would rename names in the
// tests' other headers.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orivane::testing {

class ShellInstall;

class XNotificationArea {
 public:
  // Runs on the display of `shell`'s programs; the area is a small window at the screen's top
  // right, kept above other windows where a window manager runs.
  explicit XNotificationArea(const ShellInstall& shell);
  ~XNotificationArea();
  XNotificationArea(const XNotificationArea&) = delete;
  XNotificationArea& operator=(const XNotificationArea&) = delete;

  // The X window of the icon docked last, as xdotool names it; "" before one docks.
  std::string icon_window() const;

 private:
  void serve();

  void* display_ = nullptr;  // Display*
  unsigned long area_ = 0;   // Window
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> icon_{0};
};

}  // namespace orivane::testing
