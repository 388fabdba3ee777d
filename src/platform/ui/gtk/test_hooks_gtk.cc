// What the test build's seams need of GTK's side: the variables and a timer on the main loop.
#include <glib.h>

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

int live_native_menus() { return live_gtk_menus(); }
int live_native_tray_icons() { return live_gtk_tray_icons(); }

void every_100_ms(std::function<bool()> tick) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE
                                                               : G_SOURCE_REMOVE;
      },
      new std::function<bool()>(std::move(tick)),
      [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

}  // namespace orivane::platform::ui::test_hooks
