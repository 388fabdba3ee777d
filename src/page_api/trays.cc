#include "page_api/trays.h"

#include <optional>

#include "page_api/messages.h"
#include "page_api/arguments.h"
#include "page_api/menus.h"
#include "page_api/images.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::NativeTrayIcon;

// What the icon's handlers need to name it and its menu in the page's events; shared with them,
// since the icon's id is known only once it is in the table.
struct TrayNames {
  std::uint64_t tray = 0;
  std::optional<std::uint64_t> menu;
};

class TrayResource final : public PageResources::Resource {
 public:
  TrayResource(PageResources& resources, std::shared_ptr<TrayNames> names)
      : resources_(resources), names_(std::move(names)) {}
  // The menu stops showing itself here; the native icon leaves the notification area.
  ~TrayResource() override { leave_menu(); }
  std::string_view kind() const override { return "tray icon"; }

  // The menu, which goes on showing its items here until another takes its place or it goes.
  void show_menu(MenuResource& menu, std::uint64_t menu_id) {
    leave_menu();
    names_->menu = menu_id;
    menu.follow(names_->tray,
                [icon = std::weak_ptr<NativeTrayIcon>(native)](
                    const std::vector<platform::ui::MenuItem>& items) {
                  if (auto shown = icon.lock()) shown->set_menu(items);
                });
  }
  void leave_menu() {
    if (!names_->menu) return;
    // A menu closed before the icon has already taken itself off it.
    if (auto menu = resources_.get<MenuResource>(*names_->menu, "menu"))
      (*menu)->drop_follower(names_->tray);
    names_->menu.reset();
    if (native) native->set_menu({});
  }

  // Shared with the menu that shows itself here, which holds it weakly.
  std::shared_ptr<NativeTrayIcon> native;

 private:
  PageResources& resources_;
  std::shared_ptr<TrayNames> names_;
};

// The image `member` names, copied for the icon.
Result<platform::RgbaImage> image_argument(PageResources& resources, const json& args,
                                           const char* command, const char* member) {
  auto id = id_argument(args, member);
  if (!id) return Error{invalid_argument_message(command, member)};
  auto image = resources.get<ImageResource>(*id, "image");
  if (!image) return image.error();
  return (*image)->image();
}

Result<std::string> tooltip_argument(const json& args, const char* command) {
  if (!args.contains("tooltip") || args["tooltip"].is_null()) return std::string();
  auto tooltip = text_argument(args, "tooltip");
  if (!tooltip || tooltip->size() > kMaxTrayTooltipBytes)
    return Error{invalid_argument_message(command, "tooltip")};
  return *tooltip;
}

// The menu `args` name under "menu", or none when the member is missing or null.
Result<std::optional<std::uint64_t>> menu_argument(PageResources& resources, const json& args,
                                                   const char* command) {
  if (!args.contains("menu") || args["menu"].is_null()) return std::optional<std::uint64_t>();
  auto id = id_argument(args, "menu");
  if (!id) return Error{invalid_argument_message(command, "menu")};
  auto menu = resources.get<MenuResource>(*id, "menu");
  if (!menu) return menu.error();
  return std::optional<std::uint64_t>(*id);
}

}  // namespace

void register_page_trays(Dispatcher& dispatcher, PageResources* resources, PageEvents* events,
                         TrayIconFactory make_tray_icon) {
  auto on_tray = [&dispatcher, resources](
                     const char* command,
                     std::function<CommandResult(TrayResource&, const json&)> handler) {
    set_resource_handler<TrayResource>(dispatcher, resources, command, "tray icon",
                                       std::move(handler));
  };

  dispatcher.set_handler_with_arguments(
      "tray_new", [resources, events, make_tray_icon](const json& args) -> CommandResult {
        if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
        auto image = image_argument(*resources, args, "tray_new", "image");
        if (!image) return image.error();
        auto tooltip = tooltip_argument(args, "tray_new");
        if (!tooltip) return tooltip.error();
        auto menu = menu_argument(*resources, args, "tray_new");
        if (!menu) return menu.error();
        if (resources->live_count() >= PageResources::kMaxLive)
          return Error{PageResources::too_many_message()};

        auto names = std::make_shared<TrayNames>();
        platform::ui::TrayIconHandlers handlers;
        handlers.on_click = [events, names] {
          (void)events->emit(kTrayIconClickEvent, json{{"tray", names->tray}});
        };
        handlers.on_menu_choice = [events, names](const std::string& item) {
          if (!names->menu) return;
          (void)events->emit(kMenuItemEvent,
                             json{{"menu", *names->menu}, {"id", item}, {"tray", names->tray}});
        };
        auto native = make_tray_icon ? make_tray_icon(*image, *tooltip, std::move(handlers))
                                     : nullptr;
        if (!native) return Error{std::string(kNoTrayMessage)};
        auto tray = std::make_unique<TrayResource>(*resources, names);
        tray->native = std::move(native);
        TrayResource& added = *tray;
        auto id = resources->add(std::move(tray));
        if (!id) return id.error();
        names->tray = *id;
        if (*menu) added.show_menu(**resources->get<MenuResource>(**menu, "menu"), **menu);
        return json(*id);
      });

  on_tray("tray_set_image", [resources](TrayResource& tray, const json& args) -> CommandResult {
    auto image = image_argument(*resources, args, "tray_set_image", "image");
    if (!image) return image.error();
    if (!tray.native->set_image(*image)) return Error{std::string(kTrayImageNotShownMessage)};
    return json(nullptr);
  });
  on_tray("tray_set_tooltip", [](TrayResource& tray, const json& args) -> CommandResult {
    if (!args.contains("tooltip")) return Error{invalid_argument_message("tray_set_tooltip", "tooltip")};
    auto tooltip = tooltip_argument(args, "tray_set_tooltip");
    if (!tooltip) return tooltip.error();
    tray.native->set_tooltip(*tooltip);
    return json(nullptr);
  });
  on_tray("tray_set_menu", [resources](TrayResource& tray, const json& args) -> CommandResult {
    if (!args.contains("menu")) return Error{invalid_argument_message("tray_set_menu", "menu")};
    auto menu = menu_argument(*resources, args, "tray_set_menu");
    if (!menu) return menu.error();
    if (*menu)
      tray.show_menu(**resources->get<MenuResource>(**menu, "menu"), **menu);
    else
      tray.leave_menu();
    return json(nullptr);
  });
}

}  // namespace orivane::page_api
