// What the test build's seams need of GTK's side: the variables, a timer on the main loop and
// what the window layer shows.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/gtk/native_menu_gtk.h"
#include "platform/ui/gtk/tray_icon_gtk.h"
#include "platform/ui/test_hooks.h"

namespace orivane::platform::ui::test_hooks {

std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

namespace {

// The text of an item: its first label, which the menus' builder packs before its shortcut.
const char* first_label(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  const char* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next)
    found = first_label(GTK_WIDGET(child->data));
  g_list_free(children);
  return found;
}

}  // namespace

std::vector<std::string> open_menu_items() {
  std::vector<std::string> texts;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    // An open menu is the child of a popup window of GTK's own, mapped while the menu shows.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window->data));
    if (!gtk_widget_get_mapped(GTK_WIDGET(window->data)) || child == nullptr || !GTK_IS_MENU(child))
      continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* item = items; item != nullptr; item = item->next)
      if (const char* text = first_label(GTK_WIDGET(item->data))) texts.emplace_back(text);
    g_list_free(items);
  }
  g_list_free(windows);
  return texts;
}

int live_native_menus() { return live_gtk_menus(); }
int live_native_tray_icons() { return live_gtk_tray_icons(); }

void every_100_ms(std::function<bool()> tick) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new std::function<bool()>(std::move(tick)),
      [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace orivane::platform::ui::test_hooks
