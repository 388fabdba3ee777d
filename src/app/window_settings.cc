/*
 * Turns a window definition into the window layer's settings, copying its size and placement
 * fields and adding the embedded status page, icon, page bridge script and loopback hosts, and
 * picks the webview's storage folder beside it.
 */
#include "app/window_settings.h"

#include <iterator>
#include <utility>

#include "app/bridge.h"
#include "page_api/script.h"
#include "app/link_policy.h"
#include "orivane/resources.h"

namespace orivane::app {

platform::Path webview_storage_dir(const Result<platform::Path>& app_data_dir,
                                   const platform::Path& temp_dir, std::string_view identifier) {
  // Either way "webview" is the last part: with the lookup failed, temp_dir "/tmp" and identifier
  // "x", the result is "/tmp/x/webview".
  return (app_data_dir ? *app_data_dir : temp_dir / identifier) / "webview";
}

platform::ui::WindowSettings window_settings(const WindowDefinition& definition,
                                             platform::Path storage_dir) {
  platform::ui::WindowSettings settings;
  settings.label = definition.label;
  settings.title = definition.title;
  settings.width = definition.width;
  settings.height = definition.height;
  settings.min_width = definition.min_width;
  settings.min_height = definition.min_height;
  settings.maximized = definition.maximized;
  settings.centered = definition.center;
  settings.visible = definition.visible;
  settings.storage_dir = std::move(storage_dir);
  settings.icon_png = resources::kWindowIconPng;
  // The definition's page becomes an address on the embedded scheme set below.
  settings.page_url = embedded_page_url(definition.page);
  settings.embedded_scheme = std::string(kEmbeddedScheme);
  settings.page_html = resources::kStatusPageHtml;
  // The whole loopback host table is copied into the settings.
  settings.top_frame_web_hosts.assign(std::begin(kLoopbackWebHosts), std::end(kLoopbackWebHosts));
  settings.page_bridge = page_bridge_script(page_api::page_api_script());
  return settings;
}

}  // namespace orivane::app
