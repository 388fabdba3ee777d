// The page's tray icons: a tray icon is a resource (page_api/resources.h) holding the window
// layer's icon in the notification area (platform/ui/native_tray_icon.h). It shows a copy of an
// image the page made, a tooltip, and optionally one of the page's menus, which it follows as the
// page changes it (page_api/menus.h). Closing the icon's resource takes it out of the area.
//
// A click on the icon reaches the page as the event "tray-icon-click" with {"tray": <its id>}; a
// choice in its menu as "menu-item" with {"menu", "id", "tray"}, the menu's event with the icon's
// id beside it.
//
// The operations are rows of page_api/table.h (tray_operations in trays.cc).
#pragma once

#include <cstddef>
#include <string_view>

namespace orivane::page_api {

inline constexpr std::string_view kTrayIconClickEvent = "tray-icon-click";
// A tooltip is at most this long; each system shows as much of it as it holds.
inline constexpr std::size_t kMaxTrayTooltipBytes = 1024;

}  // namespace orivane::page_api
