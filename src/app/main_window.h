// The window "main" as the application logic sees it. The window layer implements it, so the
// logic runs in tests without a display.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/native_menu.h"
#include "platform/ui/native_tray_icon.h"
#include "platform/ui/window_readings.h"

namespace orivane::app {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Evaluates `script` in the page shown in the window, without waiting for or reading a result.
  // Scripts sent before the status page has loaded wait for it; nothing is done once the window
  // is gone. Thread: any.
  virtual void evaluate_script(std::string script) = 0;
  // Sends the window from the status page to `url`, in the status page's place (no history
  // entry leads back); nothing once the window is gone. Thread: any.
  virtual void navigate(std::string url) = 0;
  // Sends the window back to the status page, in its first state; scripts evaluated after this
  // wait until it has loaded. Nothing once the window is gone. Thread: any.
  virtual void show_status_page() = 0;
  // Loads the page shown again (the studio after its web content process died); nothing once the
  // window is gone. Thread: any.
  virtual void reload() = 0;
  // Leaves the minimised state, shows the window and gives it the focus, each step regardless of
  // the others' outcome; nothing when the window is gone. Thread: main.
  virtual void bring_forward() = 0;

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

}  // namespace orivane::app
