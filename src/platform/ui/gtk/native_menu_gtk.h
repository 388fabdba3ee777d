// The page's menus on GTK: a GtkMenuBar at the top of the window's content box, or a GtkMenu
// popped up over the webview.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/ui/native_menu.h"

namespace orivane::platform::ui {

// `window` holds a vertical GtkBox whose last child is `view`; the menu bar goes in first. Both
// may be destroyed before the menu: the menu then shows nothing.
std::unique_ptr<NativeMenu> make_gtk_menu(GtkWidget* window, GtkWidget* view,
                                          MenuChoiceHandler on_choice);

// How many of the page's menus exist now (the test build's probe reads it). Thread: main.
int live_gtk_menus();

}  // namespace orivane::platform::ui
