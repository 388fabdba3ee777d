/*
 * Parses and validates page-written menu item trees and implements the menu operations as rows of
 * the command table. Each editing operation copies the shown items, changes the copy and passes it
 * to apply, which checks the whole tree with check_menu before show replaces the items, rebuilds
 * the native menu and tells every follower; a refused change leaves the shown items as they were.
 * parse_list and parse_item call each other, carrying a depth that starts at 1 for the top level.
 * menu_new gives the native menu a click handler that reads the menu's id through a shared value
 * filled in only after the resource is in the table.
 */
#include "page_api/menus.h"

#include <optional>
#include <set>

#include "page_api/messages.h"
#include "page_api/table.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::MenuItem;
using platform::ui::NativeMenu;

// Counts items at every level, each list's length plus its submenus' counts; two top items, one
// holding three subitems, give 2 + 3 = 5.
std::size_t count_items(const std::vector<MenuItem>& items) {
  std::size_t count = items.size();
  for (const auto& item : items) count += count_items(item.submenu);
  return count;
}

// Items with an empty id, such as separators, are skipped, so they never count as duplicates; the
// multiset keeps repeated ids so check_menu can see them.
void collect_ids(const std::vector<MenuItem>& items, std::multiset<std::string>& ids) {
  for (const auto& item : items) {
    if (!item.id.empty()) ids.insert(item.id);
    collect_ids(item.submenu, ids);
  }
}

// Refused unless every id is unique and the menu stays within its bounds.
Result<void> check_menu(const std::vector<MenuItem>& items) {
  // The whole-tree count is needed besides parse_list's per-list bound: many lists each under
  // kMaxMenuItems can still add up past it.
  if (count_items(items) > kMaxMenuItems) return Error{too_many_menu_items_message(kMaxMenuItems)};
  std::multiset<std::string> ids;
  collect_ids(items, ids);
  // Any id held more than once is refused; since the multiset is sorted, the smallest duplicated
  // id is the one named.
  for (const auto& id : ids)
    if (ids.count(id) > 1) return Error{duplicate_menu_item_message(id)};
  return {};
}

// Declared ahead because parse_list and parse_item recurse into each other.
Result<MenuItem> parse_item(std::string_view operation, const json& value, std::size_t depth);

Result<std::vector<MenuItem>> parse_list(std::string_view operation, const json& list,
                                         std::size_t depth) {
  if (!list.is_array()) return Error{invalid_argument_message(operation, "items")};
  // The top level is depth 1, so with kMaxMenuDepth 8 a list at depth 8 is read and one at depth 9
  // is refused, giving eight levels in all.
  if (depth > kMaxMenuDepth) return Error{menu_too_deep_message(kMaxMenuDepth)};
  // Refuses an oversized single list before any of its items is parsed.
  if (list.size() > kMaxMenuItems) return Error{too_many_menu_items_message(kMaxMenuItems)};
  std::vector<MenuItem> items;
  for (const auto& value : list) {
    auto item = parse_item(operation, value, depth);
    // The first item that fails ends the parse, its error passed up unchanged.
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return items;
}

// One item, read by the same schema as menu_set_item's changes.
Result<MenuItem> parse_item(std::string_view operation, const json& value, std::size_t depth) {
  if (!value.is_object()) return Error{invalid_argument_message(operation, "item")};
  auto fields = read_arguments(operation, kMenuItemFields, value, nullptr);
  if (!fields) return fields.error();
  MenuItem item;
  // A separator set to true yields an item with only separator set; its id, texts and items are
  // ignored. A separator set to false falls through and needs an id like any other item.
  if (fields->has("separator") && fields->boolean("separator")) {
    item.separator = true;
    return item;
  }
  if (!fields->has("id") || fields->text("id").empty())
    return Error{invalid_argument_message(operation, "id")};
  item.id = fields->text("id");
  if (fields->has("text")) item.text = fields->text("text");
  if (fields->has("accelerator")) item.accelerator = fields->text("accelerator");
  if (fields->has("enabled")) item.enabled = fields->boolean("enabled");
  if (fields->has("checked")) item.checked = fields->boolean("checked");
  if (fields->has("items")) {
    // A submenu is read one level deeper, so its own items meet the depth bound.
    auto submenu = parse_list(operation, fields->json("items"), depth + 1);
    if (!submenu) return submenu.error();
    item.submenu = std::move(*submenu);
  }
  return item;
}

// The item `id` anywhere in `items`, with the list that holds it.
MenuItem* find_item(std::vector<MenuItem>& items, const std::string& id,
                    std::vector<MenuItem>** holder = nullptr) {
  for (auto& item : items) {
    // Items with an empty id are never matched, so an empty search id finds nothing.
    if (!item.id.empty() && item.id == id) {
      // The search is depth first, an item before its own submenu; holder is written only at a
      // match, so failed nested searches leave it untouched.
      if (holder != nullptr) *holder = &items;
      return &item;
    }
    if (MenuItem* found = find_item(item.submenu, id, holder)) return found;
  }
  return nullptr;
}

// A changed menu is checked whole and shown; refused changes leave it as it was.
CommandResult apply(MenuResource& menu, std::vector<MenuItem> changed) {
  // The whole changed tree is checked, so an appended or edited item that repeats an existing id
  // or passes the bounds is refused here.
  auto checked = check_menu(changed);
  if (!checked) return checked.error();
  menu.show(std::move(changed));
  return json(nullptr);
}

}  // namespace

// Each follower is told the menu is gone by being called with an empty list.
MenuResource::~MenuResource() {
  for (auto& [id, follower] : followers_) follower({});
}

void MenuResource::show(std::vector<MenuItem> changed) {
  // The items are stored before the native menu and followers are updated, so both see the same
  // list.
  items = std::move(changed);
  if (native) native->set_items(items);
  for (auto& [id, follower] : followers_) follower(items);
}

void MenuResource::follow(std::uint64_t follower_id, Follower follower) {
  // The new follower sees the current items at once; a later follow with the same id replaces the
  // earlier follower.
  follower(items);
  followers_[follower_id] = std::move(follower);
}

void MenuResource::drop_follower(std::uint64_t follower_id) { followers_.erase(follower_id); }

Result<std::vector<MenuItem>> parse_menu_items(std::string_view operation, const json& items) {
  // Per-list and depth bounds come from parse_list; the whole-tree count and unique ids from
  // check_menu.
  auto parsed = parse_list(operation, items, 1);
  if (!parsed) return parsed.error();
  auto checked = check_menu(*parsed);
  if (!checked) return checked.error();
  return parsed;
}

std::vector<Operation> menu_operations() {
  const auto menu = resource("rid", MenuResource::kKind);
  const auto item = any_json("item");
  const auto item_id = text("id", kMaxMenuIdBytes);
  // A place on any screen is well within a million pixels of the page's corner.
  constexpr std::int64_t kFar = 1'000'000;
  // The arguments after the menu and id reuse kMenuItemFields 2, 4 and 5: text, enabled and
  // checked.
  Operation set_item{
      "menu_set_item", "menu", "setItem",
      {menu, item_id, kMenuItemFields[2], kMenuItemFields[4], kMenuItemFields[5]},
      "Changes an item's text, enabled or checked state.",
      [](const Call& call) -> CommandResult {
        auto& shown = call.args.resource<MenuResource>("rid");
        auto changed = shown.items;
        // The edit is made on a copy, so a failed lookup or check leaves the shown menu unchanged.
        MenuItem* found = find_item(changed, call.args.text("id"));
        if (found == nullptr) return Error{no_menu_item_message(call.args.text("id"))};
        if (call.args.has("text")) found->text = call.args.text("text");
        if (call.args.has("enabled")) found->enabled = call.args.boolean("enabled");
        if (call.args.has("checked")) found->checked = call.args.boolean("checked");
        return apply(shown, std::move(changed));
      },
      Needs::kResources};
  set_item.options_from = 2;
  return {
      {"menu_new", "menu", "new", {any_json("items")},
       "A menu of the given items; answers its id.",
       [](const Call& call) -> CommandResult {
         auto items = parse_menu_items("menu_new", call.args.json("items"));
         if (!items) return items.error();
         // With no window there is no native menu, and the call is refused with kNoWindowMessage.
         PageWindow* window = call.page.window ? call.page.window() : nullptr;
         auto made = std::make_unique<MenuResource>();
         // The id is known only once the menu is in the table; the handler reads it from there.
         auto menu_id = std::make_shared<std::uint64_t>(0);
         PageEvents* events = call.page.events;
         made->native = window ? window->make_menu([events, menu_id](const std::string& chosen) {
           (void)events->emit(kMenuItemEvent, json{{"menu", *menu_id}, {"id", chosen}});
         })
                               : nullptr;
         if (!made->native) return Error{std::string(kNoWindowMessage)};
         made->items = std::move(*items);
         made->native->set_items(made->items);
         // Adding can be refused; the made menu is then destroyed and its id never written.
         auto id = call.resources->add(std::move(made));
         if (!id) return id.error();
         *menu_id = *id;
         return json(*id);
       },
       Needs::kNewResource},
      {"menu_append", "menu", "append", {menu, item}, "Adds an item at the end of the top level.",
       [](const Call& call) -> CommandResult {
         // The item is read as a top-level item; its submenu, if any, starts at depth 2.
         auto added = parse_item("menu_append", call.args.json("item"), 1);
         if (!added) return added.error();
         auto& shown = call.args.resource<MenuResource>("rid");
         auto changed = shown.items;
         changed.push_back(std::move(*added));
         return apply(shown, std::move(changed));
       },
       Needs::kResources},
      {"menu_insert", "menu", "insert", {menu, integer("position", 0, kMaxMenuItems), item},
       "Inserts an item at a position of the top level (0 to its length).",
       [](const Call& call) -> CommandResult {
         auto& shown = call.args.resource<MenuResource>("rid");
         const auto position = static_cast<std::size_t>(call.args.integer("position"));
         // The argument rule bounds position by kMaxMenuItems only; this compares it with the
         // current length: with three items, 3 appends and 4 is refused.
         if (position > shown.items.size())
           return Error{invalid_argument_message("menu_insert", "position")};
         auto added = parse_item("menu_insert", call.args.json("item"), 1);
         if (!added) return added.error();
         auto changed = shown.items;
         changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(position), std::move(*added));
         return apply(shown, std::move(changed));
       },
       Needs::kResources},
      {"menu_remove", "menu", "remove", {menu, item_id}, "Removes an item, at any level.",
       [](const Call& call) -> CommandResult {
         auto& shown = call.args.resource<MenuResource>("rid");
         auto changed = shown.items;
         std::vector<MenuItem>* holder = nullptr;
         MenuItem* found = find_item(changed, call.args.text("id"), &holder);
         if (found == nullptr) return Error{no_menu_item_message(call.args.text("id"))};
         // The found item's index in its holding list is its pointer offset from the list's data;
         // erasing it removes its submenu too.
         holder->erase(holder->begin() + (found - holder->data()));
         return apply(shown, std::move(changed));
       },
       Needs::kResources},
      set_item,
      {"menu_set_as_window_menu", "menu", "setAsWindowMenu", {menu},
       "Shows the menu as the window's menu bar.",
       [](const Call& call) -> CommandResult {
         // A false answer from the native menu is reported as no window.
         if (!call.args.resource<MenuResource>("rid").native->set_as_menu_bar())
           return Error{std::string(kNoWindowMessage)};
         return json(nullptr);
       },
       Needs::kResources},
      {"menu_popup", "menu", "popup", {menu, pixel("x", -kFar, kFar), pixel("y", -kFar, kFar)},
       "Opens the menu as a context menu at a point of the page, in CSS pixels.",
       [](const Call& call) -> CommandResult {
         // x and y are bounded by kFar, so the casts to int keep their values.
         if (!call.args.resource<MenuResource>("rid").native->pop_up(
                 static_cast<int>(call.args.integer("x")), static_cast<int>(call.args.integer("y"))))
           return Error{std::string(kNoWindowMessage)};
         return json(nullptr);
       },
       Needs::kResources},
  };
}

}  // namespace orivane::page_api
