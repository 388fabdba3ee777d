// The window as the page API sees it: what a page may read of it and the few things it may do
// to it. The shell's window "main" (app/main_window.h) is one; tests make their own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/native_menu.h"
#include "platform/ui/native_tray_icon.h"
#include "platform/ui/window_readings.h"

namespace orivane::page_api {

class PageWindow {
 public:
  virtual ~PageWindow() = default;

  // What the page may read about the window, now; nullopt when the window is gone. Thread: main.
  virtual std::optional<platform::ui::WindowReadings> read_window() { return std::nullopt; }
  // Maximises the window, or restores it when it is maximised, as the title bar's button does.
  // Thread: main.
  virtual void toggle_maximize() {}
  // Opens the page's inspector, or closes it when it is open; false when the window cannot (it
  // was made without developer tools, or is gone). Thread: main.
  virtual bool toggle_developer_tools() { return false; }
  // A menu for this window (its menu bar or a context menu) that calls `on_choice` with the id of
  // the item the user chose; null when the window cannot make one. Thread: main.
  virtual std::unique_ptr<platform::ui::NativeMenu> make_menu(
      platform::ui::MenuChoiceHandler /*on_choice*/) {
    return nullptr;
  }
  // An icon in the system's notification area, kept there until it is destroyed; null when the
  // system has none. Thread: main.
  virtual std::unique_ptr<platform::ui::NativeTrayIcon> make_tray_icon(
      const platform::RgbaImage& /*image*/, const std::string& /*tooltip*/,
      platform::ui::TrayIconHandlers /*handlers*/) {
    return nullptr;
  }
};

}  // namespace orivane::page_api
