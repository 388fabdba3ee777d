#include "page_api/menus.h"

#include <optional>
#include <set>

#include "page_api/messages.h"
#include "page_api/arguments.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::MenuItem;
using platform::ui::NativeMenu;

std::size_t count_items(const std::vector<MenuItem>& items) {
  std::size_t count = items.size();
  for (const auto& item : items) count += count_items(item.submenu);
  return count;
}

void collect_ids(const std::vector<MenuItem>& items, std::multiset<std::string>& ids) {
  for (const auto& item : items) {
    if (!item.id.empty()) ids.insert(item.id);
    collect_ids(item.submenu, ids);
  }
}

// Refused unless every id is unique and the menu stays within its bounds.
Result<void> check_menu(const std::vector<MenuItem>& items) {
  if (count_items(items) > kMaxMenuItems)
    return Error{"a menu holds at most " + std::to_string(kMaxMenuItems) + " items"};
  std::multiset<std::string> ids;
  collect_ids(items, ids);
  for (const auto& id : ids)
    if (ids.count(id) > 1) return Error{"menu item id \"" + id + "\" is used twice in the menu"};
  return {};
}

Result<MenuItem> parse_item(const json& value, std::size_t depth);

Result<std::vector<MenuItem>> parse_list(const json& list, std::size_t depth) {
  if (!list.is_array()) return Error{"a menu's items must be a list"};
  if (depth > kMaxMenuDepth)
    return Error{"menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep"};
  if (list.size() > kMaxMenuItems)
    return Error{"a menu holds at most " + std::to_string(kMaxMenuItems) + " items"};
  std::vector<MenuItem> items;
  for (const auto& value : list) {
    auto item = parse_item(value, depth);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  return items;
}

Result<MenuItem> parse_item(const json& value, std::size_t depth) {
  if (!value.is_object()) return Error{"a menu item must be an object"};
  MenuItem item;
  auto text_member = [&](const char* name, std::size_t limit,
                         std::string& out) -> std::optional<Error> {
    auto found = value.find(name);
    if (found == value.end() || found->is_null()) return std::nullopt;
    if (!found->is_string() || found->get_ref<const std::string&>().size() > limit)
      return Error{std::string("a menu item's ") + name + " must be text of at most " +
                   std::to_string(limit) + " bytes"};
    out = found->get<std::string>();
    return std::nullopt;
  };
  auto flag_member = [&](const char* name, bool& out) -> std::optional<Error> {
    auto found = value.find(name);
    if (found == value.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) return Error{std::string("a menu item's ") + name + " must be true or false"};
    out = found->get<bool>();
    return std::nullopt;
  };
  if (auto e = flag_member("separator", item.separator)) return *e;
  if (item.separator) return item;
  if (auto e = text_member("id", kMaxMenuIdBytes, item.id)) return *e;
  if (item.id.empty()) return Error{"a menu item needs an id (text of 1 to 128 bytes)"};
  if (auto e = text_member("text", kMaxMenuTextBytes, item.text)) return *e;
  if (auto e = text_member("accelerator", kMaxAcceleratorBytes, item.accelerator)) return *e;
  if (auto e = flag_member("enabled", item.enabled)) return *e;
  if (value.contains("checked") && !value["checked"].is_null()) {
    bool checked = false;
    if (auto e = flag_member("checked", checked)) return *e;
    item.checked = checked;
  }
  if (value.contains("items") && !value["items"].is_null()) {
    auto submenu = parse_list(value["items"], depth + 1);
    if (!submenu) return submenu.error();
    item.submenu = std::move(*submenu);
  }
  return item;
}

// The item `id` anywhere in `items`, with the list that holds it.
MenuItem* find_item(std::vector<MenuItem>& items, const std::string& id,
                    std::vector<MenuItem>** holder = nullptr) {
  for (auto& item : items) {
    if (!item.id.empty() && item.id == id) {
      if (holder != nullptr) *holder = &items;
      return &item;
    }
    if (MenuItem* found = find_item(item.submenu, id, holder)) return found;
  }
  return nullptr;
}

std::string no_item_message(const std::string& id) {
  return "the menu has no item \"" + id + "\"";
}

// A changed menu is checked whole and shown; refused changes leave it as it was.
CommandResult apply(MenuResource& menu, std::vector<MenuItem> changed) {
  auto checked = check_menu(changed);
  if (!checked) return checked.error();
  menu.show(std::move(changed));
  return json(nullptr);
}

}  // namespace

MenuResource::~MenuResource() {
  for (auto& [id, follower] : followers_) follower({});
}

void MenuResource::show(std::vector<MenuItem> changed) {
  items = std::move(changed);
  if (native) native->set_items(items);
  for (auto& [id, follower] : followers_) follower(items);
}

void MenuResource::follow(std::uint64_t follower_id, Follower follower) {
  follower(items);
  followers_[follower_id] = std::move(follower);
}

void MenuResource::drop_follower(std::uint64_t follower_id) { followers_.erase(follower_id); }

Result<std::vector<MenuItem>> parse_menu_items(const json& items) {
  auto parsed = parse_list(items, 1);
  if (!parsed) return parsed.error();
  auto checked = check_menu(*parsed);
  if (!checked) return checked.error();
  return parsed;
}

void register_page_menus(Dispatcher& dispatcher, PageResources* resources, PageEvents* events,
                         MenuFactory make_menu) {
  auto on_menu = [&dispatcher, resources](
                     const char* command,
                     std::function<CommandResult(MenuResource&, const json&)> handler) {
    set_resource_handler<MenuResource>(dispatcher, resources, command, "menu", std::move(handler));
  };

  dispatcher.set_handler_with_arguments(
      "menu_new", [resources, events, make_menu](const json& args) -> CommandResult {
        if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
        if (!args.is_object() || !args.contains("items"))
          return Error{invalid_argument_message("menu_new", "items")};
        auto items = parse_menu_items(args["items"]);
        if (!items) return items.error();
        if (resources->live_count() >= PageResources::kMaxLive)
          return Error{PageResources::too_many_message()};
        auto menu = std::make_unique<MenuResource>();
        // The id is known only once the menu is in the table; the handler reads it from there.
        auto menu_id = std::make_shared<std::uint64_t>(0);
        menu->native = make_menu ? make_menu([events, menu_id](const std::string& item) {
          (void)events->emit(kMenuItemEvent, json{{"menu", *menu_id}, {"id", item}});
        })
                                 : nullptr;
        if (!menu->native) return Error{std::string(kNoWindowMessage)};
        menu->items = std::move(*items);
        menu->native->set_items(menu->items);
        auto id = resources->add(std::move(menu));
        if (!id) return id.error();
        *menu_id = *id;
        return json(*id);
      });

  on_menu("menu_append", [](MenuResource& menu, const json& args) -> CommandResult {
    auto item = args.contains("item") ? parse_item(args["item"], 1) : Error{""};
    if (!item) return Error{args.contains("item") ? item.error().message
                                                  : invalid_argument_message("menu_append", "item")};
    auto changed = menu.items;
    changed.push_back(std::move(*item));
    return apply(menu, std::move(changed));
  });
  on_menu("menu_insert", [](MenuResource& menu, const json& args) -> CommandResult {
    auto position = args.find("position");
    if (position == args.end() || !position->is_number_integer() ||
        position->get<std::int64_t>() < 0 || position->get<std::uint64_t>() > menu.items.size())
      return Error{invalid_argument_message("menu_insert", "position")};
    auto item = args.contains("item") ? parse_item(args["item"], 1) : Error{""};
    if (!item) return Error{args.contains("item") ? item.error().message
                                                  : invalid_argument_message("menu_insert", "item")};
    auto changed = menu.items;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(position->get<std::uint64_t>()),
                   std::move(*item));
    return apply(menu, std::move(changed));
  });
  on_menu("menu_remove", [](MenuResource& menu, const json& args) -> CommandResult {
    auto id = text_argument(args, "id");
    if (!id) return Error{invalid_argument_message("menu_remove", "id")};
    auto changed = menu.items;
    std::vector<MenuItem>* holder = nullptr;
    MenuItem* item = find_item(changed, *id, &holder);
    if (item == nullptr) return Error{no_item_message(*id)};
    holder->erase(holder->begin() + (item - holder->data()));
    return apply(menu, std::move(changed));
  });
  on_menu("menu_set_item", [](MenuResource& menu, const json& args) -> CommandResult {
    auto id = text_argument(args, "id");
    if (!id) return Error{invalid_argument_message("menu_set_item", "id")};
    auto changed = menu.items;
    MenuItem* item = find_item(changed, *id);
    if (item == nullptr) return Error{no_item_message(*id)};
    if (args.contains("text")) {
      auto text = text_argument(args, "text");
      if (!text || text->size() > kMaxMenuTextBytes)
        return Error{invalid_argument_message("menu_set_item", "text")};
      item->text = *text;
    }
    if (args.contains("enabled")) {
      if (!args["enabled"].is_boolean())
        return Error{invalid_argument_message("menu_set_item", "enabled")};
      item->enabled = args["enabled"].get<bool>();
    }
    if (args.contains("checked")) {
      if (!args["checked"].is_boolean())
        return Error{invalid_argument_message("menu_set_item", "checked")};
      item->checked = args["checked"].get<bool>();
    }
    return apply(menu, std::move(changed));
  });
  on_menu("menu_set_as_window_menu", [](MenuResource& menu, const json&) -> CommandResult {
    if (!menu.native->set_as_menu_bar()) return Error{std::string(kNoWindowMessage)};
    return json(nullptr);
  });
  on_menu("menu_popup", [](MenuResource& menu, const json& args) -> CommandResult {
    // A place on any screen is well within a million pixels of the page's corner.
    auto coordinate = [&](const char* name) -> std::optional<int> {
      auto found = args.find(name);
      if (found == args.end() || !found->is_number_integer()) return std::nullopt;
      const auto value = found->get<std::int64_t>();
      if (value < -1'000'000 || value > 1'000'000) return std::nullopt;
      return static_cast<int>(value);
    };
    auto x = coordinate("x"), y = coordinate("y");
    if (!x) return Error{invalid_argument_message("menu_popup", "x")};
    if (!y) return Error{invalid_argument_message("menu_popup", "y")};
    if (!menu.native->pop_up(*x, *y))
      return Error{std::string(kNoWindowMessage)};
    return json(nullptr);
  });
}

}  // namespace orivane::page_api
