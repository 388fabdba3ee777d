// A menu the page made, as the window layer shows it: the same items as a window's menu bar or as
// a context menu. Toolkit-neutral: GTK (ui/gtk/native_menu_gtk.cc) and Win32
// (ui/webview2/native_menu_win.cc) build their menus from these items, and build them again when
// the page changes them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orivane::platform::ui {

struct MenuItem {
  // What the page gets back when the item is chosen; "" for a separator.
  std::string id;
  std::string text;
  bool enabled = true;
  // A check item when set, ticked when true.
  std::optional<bool> checked;
  bool separator = false;
  // The shortcut shown beside the text, such as "Ctrl+S"; shown only (the page handles keys).
  std::string accelerator;
  // A submenu opens from this item when it has items.
  std::vector<MenuItem> submenu;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

class NativeMenu {
 public:
  virtual ~NativeMenu() = default;
  // Shows `items` from now on, in the menu bar as well when the menu is the window's. Thread: main.
  virtual void set_items(const std::vector<MenuItem>& items) = 0;
  // Makes the menu the window's menu bar, in place of any other. Thread: main.
  virtual bool set_as_menu_bar() = 0;
  // Opens the menu as a context menu at (x, y), the page's CSS pixels from its top left corner.
  // Thread: main.
  virtual bool pop_up(int x, int y) = 0;
};

// Called with the id of the item the user chose. Thread: main.
using MenuChoiceHandler = std::function<void(const std::string& item_id)>;

}  // namespace orivane::platform::ui
