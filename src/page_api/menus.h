// The page's menus: a menu is a resource (page_api/resources.h) holding its items and the
// window layer's native menu (platform/ui/native_menu.h), which is built again from the items
// whenever the page changes them. A chosen item reaches the page as the event "menu-item" with
// {"menu": <the menu's id>, "id": <the item's id>} (page_api/events.h).
//
// The operations are rows of page_api/table.h (menu_operations in menus.cc).
//
// A tray icon shows a menu too (page_api/trays.h): it follows the menu's changes while it shows
// it, and loses the menu when the page closes it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page_api/arguments.h"
#include "page_api/events.h"
#include "page_api/resources.h"
#include "platform/result.h"
#include "platform/ui/native_menu.h"

namespace orivane::page_api {

// What a page's menu may hold: items in all its levels, the depth of submenus (the top level is
// the first of the kMaxMenuDepth levels), and the length of an item's texts.
inline constexpr std::size_t kMaxMenuItems = 1000;
inline constexpr std::size_t kMaxMenuDepth = 8;
inline constexpr std::size_t kMaxMenuTextBytes = 1024;
inline constexpr std::size_t kMaxMenuIdBytes = 128;
inline constexpr std::size_t kMaxAcceleratorBytes = 64;

// The event a chosen item sends.
inline constexpr std::string_view kMenuItemEvent = "menu-item";

// A menu the page made. Thread: main.
class MenuResource final : public PageResources::Resource {
 public:
  // Shows a menu's items somewhere besides the window (a tray icon's menu); called with the
  // menu's items whenever they change, and with none when the menu goes.
  using Follower = std::function<void(const std::vector<platform::ui::MenuItem>&)>;

  ~MenuResource() override;
  static constexpr std::string_view kKind = "menu";
  std::string_view kind() const override { return kKind; }

  // Shows the items from now on, in the window's menu and in every follower's place.
  void show(std::vector<platform::ui::MenuItem> changed);
  // `follower` (one per resource id, such as a tray icon's) is shown the items now and after
  // every change, until it is dropped or the menu goes.
  void follow(std::uint64_t follower_id, Follower follower);
  void drop_follower(std::uint64_t follower_id);

  std::vector<platform::ui::MenuItem> items;
  std::unique_ptr<platform::ui::NativeMenu> native;

 private:
  std::map<std::uint64_t, Follower> followers_;
};

// The members of a menu item as the page writes it; menu_set_item changes some of them.
inline constexpr ArgumentRule kMenuItemFields[] = {
    optional(boolean("separator")),
    optional(text("id", kMaxMenuIdBytes)),
    optional(text("text", kMaxMenuTextBytes)),
    optional(text("accelerator", kMaxAcceleratorBytes)),
    optional(boolean("enabled")),
    optional(boolean("checked")),
    optional(any_json("items")),
};

// Reads a list of items as the page writes them, for the operation `operation` (whose name the
// refusals carry), within the bounds above, every id unique. Thread: any.
Result<std::vector<platform::ui::MenuItem>> parse_menu_items(std::string_view operation,
                                                             const nlohmann::json& items);

}  // namespace orivane::page_api
