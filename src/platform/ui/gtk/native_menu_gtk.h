// The page's menus on GTK: a GtkMenuBar at the top of the window's content box, or a GtkMenu
// popped up over the webview.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/ui/native_menu.h"

namespace orivane::platform::ui {

// `window` holds a vertical GtkBox whose last child is `view`; the menu bar goes in first. Both
// may be destroyed before the menu: the menu then shows nothing.
std::unique_ptr<NativeMenu> make_gtk_menu(GtkWidget* window, GtkWidget* view,
                                          MenuChoiceHandler on_choice);

// Fills `shell` with `items` in place of what it held: the menu bar, context menu and tray icon
// menu are built alike. Choosing an item that opens no submenu calls `*on_choice` with its id;
// `on_choice` outlives the items.
void fill_gtk_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                   const MenuChoiceHandler* on_choice);

// How many of the page's menus exist now (the test build's probe reads it). Thread: main.
int live_gtk_menus();

}  // namespace orivane::platform::ui
