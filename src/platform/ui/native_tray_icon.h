// A tray icon the page made, as the window layer shows it: an image, a tooltip and a menu in the
// system's notification area. Toolkit-neutral: Linux shows a StatusNotifierItem through
// libayatana-appindicator, or GTK's own status icon where no StatusNotifierWatcher runs
// (ui/gtk/tray_icon_gtk.cc); Windows an icon of Shell_NotifyIconW with a hidden window of its own
// for the icon's messages (ui/webview2/tray_icon_win.cc).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image_decode.h"
#include "platform/ui/native_menu.h"

namespace orivane::platform::ui {

struct TrayIconHandlers {
  // The user clicked the icon itself (its primary button), not an item of its menu.
  // Thread: main.
  std::function<void()> on_click;
  // The user chose an item of the icon's menu. Thread: main.
  MenuChoiceHandler on_menu_choice;
};

// The icon is in the notification area from when it is made until it is destroyed.
class NativeTrayIcon {
 public:
  virtual ~NativeTrayIcon() = default;
  // Shows `image` as the icon from now on; false, the icon left as it was, when the system
  // could not take it. Thread: main.
  virtual bool set_image(const RgbaImage& image) = 0;
  // Shows `tooltip` when the pointer rests on the icon; "" shows none. Systems that hold a
  // shorter tooltip than the page gave show its start. Thread: main.
  virtual void set_tooltip(const std::string& tooltip) = 0;
  // Opens `items` as the icon's menu from now on; an empty list leaves the icon without a menu.
  // Thread: main.
  virtual void set_menu(const std::vector<MenuItem>& items) = 0;
};

// Puts an icon showing `image` and `tooltip`, without a menu, in the notification area; null
// when the system has none to put it in. Thread: main.
std::unique_ptr<NativeTrayIcon> make_tray_icon(const RgbaImage& image, const std::string& tooltip,
                                               TrayIconHandlers handlers);

}  // namespace orivane::platform::ui
