// The page API: the operations the window's pages may call besides the six commands, each a row
// of the same command table with its own allow-/deny- permission entries, checked like any
// command (app/bridge.h). The page reaches them through window.orivane (page_api/script.h):
//
//   app     app_name, app_version, app_identifier
//   event   event_listen, event_once, event_unlisten, event_emit (page_api/events.h)
//   path    path_join, path_normalize, path_resolve, path_basename, path_dirname, path_extname,
//           path_is_absolute, path_sep, path_delimiter (page_api/path.h, the running system's rules)
//   window  window_inner_size, window_outer_size, window_inner_position, window_outer_position,
//           window_scale_factor, window_current_monitor, window_primary_monitor,
//           window_available_monitors, window_is_maximized, window_is_minimized,
//           window_is_fullscreen, window_is_focused, window_is_visible, window_is_decorated,
//           window_is_resizable, window_title, window_theme, window_toggle_maximize,
//           window_toggle_devtools
//   resource resource_close (page_api/resources.h, page_api/images.h)
//   image   image_from_bytes, image_from_rgba, image_size, image_rgba
//   menu    menu_new, menu_append, menu_insert, menu_remove, menu_set_item,
//           menu_set_as_window_menu, menu_popup (page_api/menus.h)
//   tray    tray_new, tray_set_image, tray_set_tooltip, tray_set_menu (page_api/trays.h)
//
// docs/page-api.md describes each for the studio's developers. A further group joins the same
// way: rows and permission entries in the description, handlers registered here, members in the
// page's script; nothing else carries a call.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "page_api/dispatcher.h"
#include "page_api/window.h"
#include "page_api/events.h"
#include "page_api/resources.h"
#include "platform/ui/window_readings.h"

namespace orivane::page_api {

// Every operation of the page API, as the command table names it.
inline constexpr std::array<const char*, 51> kPageApiOperations = {
    "app_name",           "app_version",           "app_identifier",
    "event_listen",       "event_once",            "event_unlisten",
    "event_emit",         "path_join",             "path_normalize",
    "path_resolve",       "path_basename",         "path_dirname",
    "path_extname",       "path_is_absolute",      "path_sep",
    "path_delimiter",     "window_inner_size",     "window_outer_size",
    "window_inner_position", "window_outer_position", "window_scale_factor",
    "window_current_monitor", "window_primary_monitor", "window_available_monitors",
    "window_is_maximized", "window_is_minimized",  "window_is_fullscreen",
    "window_is_focused",  "window_is_visible",     "window_is_decorated",
    "window_is_resizable", "window_title",         "window_theme",
    "window_toggle_maximize", "window_toggle_devtools", "resource_close",
    "image_from_bytes",   "image_from_rgba",       "image_size",
    "image_rgba",         "menu_new",              "menu_append",
    "menu_insert",        "menu_remove",           "menu_set_item",
    "menu_set_as_window_menu", "menu_popup",   "tray_new",
    "tray_set_image",     "tray_set_tooltip",      "tray_set_menu"};

struct PageApiContext {
  // The application's product name, version and identifier, as app_name etc. answer them.
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  PageEvents* events = nullptr;
  // The window "main" while it exists, else null. Thread: main.
  std::function<PageWindow*()> window;
  // The folder resolve() starts from: the program's working folder, absolute.
  std::string working_dir;
  // Whether this build was configured with developer tools; without them the developer-tools
  // toggle is refused with a text saying so.
  bool developer_tools = false;
  // The native objects the page made; null where no window can hold any (the operations then
  // answer that the window is not available).
  PageResources* resources = nullptr;
};

// Attaches the handler of every page API operation to the dispatcher. Thread: main, before the
// first dispatch.
void register_page_api(Dispatcher& dispatcher, PageApiContext context);

// The answer to a window read, `operation` being the operation's name without "window_"
// ("inner_size", "theme", ...): sizes and positions in physical pixels with "scaleFactor" beside
// them, monitors as {"name","size","position","scaleFactor"}. Null for a name that is no read.
// Thread: any.
nlohmann::json window_reading_json(const platform::ui::WindowReadings& readings,
                                   std::string_view operation);

}  // namespace orivane::page_api
