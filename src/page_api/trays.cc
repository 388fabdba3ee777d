/*
 * Defines the tray rows of the table. tray_new makes a native icon through the window and adds it
 * to the page's resource table; the other rows change its image, tooltip or menu. A TrayResource
 * owns the native icon and follows at most one menu, whose items it shows. The icon's click and
 * menu-choice handlers emit page events, naming the icon through a TrayNames they share with the
 * resource.
 */
#include "page_api/trays.h"

#include <optional>

#include "page_api/messages.h"
#include "page_api/table.h"
#include "page_api/menus.h"
#include "page_api/images.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::NativeTrayIcon;

// What the icon's handlers need to name it and its menu in the page's events; shared with them,
// since the icon's id is known only once it is in the table.
struct TrayNames {
  // 0 until tray_new has the icon's id from the table; the handlers read it when they fire.
  std::uint64_t tray = 0;
  std::optional<std::uint64_t> menu;
};

class TrayResource final : public PageResources::Resource {
 public:
  TrayResource(PageResources& resources, std::shared_ptr<TrayNames> names)
      : resources_(resources), names_(std::move(names)) {}
  // The menu stops showing itself here; the native icon leaves the notification area.
  ~TrayResource() override { leave_menu(); }
  // The same text PageResources::clear looks for when it frees tray icons before everything else.
  static constexpr std::string_view kKind = "tray icon";
  std::string_view kind() const override { return kKind; }

  // The menu, which goes on showing its items here until another takes its place or it goes.
  void show_menu(MenuResource& menu, std::uint64_t menu_id) {
    // Leaving the old menu first keeps the icon a follower of one menu at most.
    leave_menu();
    names_->menu = menu_id;
    // The menu keys its followers by tray id, and its callback holds the icon weakly, so a menu
    // that outlives the icon updates nothing.
    menu.follow(names_->tray,
                [icon = std::weak_ptr<NativeTrayIcon>(native)](
                    const std::vector<platform::ui::MenuItem>& items) {
                  if (auto shown = icon.lock()) shown->set_menu(items);
                });
  }
  void leave_menu() {
    if (!names_->menu) return;
    // A menu closed before the icon has already taken itself off it.
    if (auto menu = resources_.get<MenuResource>(*names_->menu, MenuResource::kKind))
      (*menu)->drop_follower(names_->tray);
    // With the name cleared, menu choices no longer reach the page, and the native icon shows an
    // empty menu.
    names_->menu.reset();
    if (native) native->set_menu({});
  }

  // Shared with the menu that shows itself here, which holds it weakly.
  std::shared_ptr<NativeTrayIcon> native;

 private:
  // The menu is looked up by id each time rather than held, so a menu already closed is simply not
  // found.
  PageResources& resources_;
  std::shared_ptr<TrayNames> names_;
};

}  // namespace

std::vector<Operation> tray_operations() {
  const auto tray = resource("rid", TrayResource::kKind);
  const auto image = resource("image", ImageResource::kKind);
  const auto tooltip = text("tooltip", kMaxTrayTooltipBytes);
  const auto menu = resource("menu", MenuResource::kKind);
  // kNewResource has the call refused, when the table is full, before any native icon is made.
  Operation make{
      "tray_new", "tray", "new", {image, optional(tooltip), optional(menu)},
      "An icon in the notification area with an image, a tooltip and a menu; answers its id.",
      [](const Call& call) -> CommandResult {
        PageResources& resources = *call.resources;
        PageEvents* events = call.page.events;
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
        // Without a window, or when the window makes no icon, the call is refused with
        // kNoTrayMessage.
        PageWindow* window = call.page.window ? call.page.window() : nullptr;
        const std::string shown_tooltip =
            call.args.has("tooltip") ? call.args.text("tooltip") : std::string();
        std::unique_ptr<NativeTrayIcon> native =
            window ? window->make_tray_icon(call.args.resource<ImageResource>("image").image(),
                                            shown_tooltip, std::move(handlers))
                   : nullptr;
        if (!native) return Error{std::string(kNoTrayMessage)};
        auto made = std::make_unique<TrayResource>(resources, names);
        made->native = std::move(native);
        TrayResource& added = *made;
        auto id = resources.add(std::move(made));
        // Should add refuse, the resource it was given is destroyed, and the native icon goes with
        // it.
        if (!id) return id.error();
        // Set before show_menu, which hands this id to the menu as its follower key.
        names->tray = *id;
        if (call.args.has("menu"))
          added.show_menu(call.args.resource<MenuResource>("menu"), call.args.resource_id("menu"));
        return json(*id);
      },
      Needs::kNewResource};
  // With options_from 0, the page calls orivane.tray.new({image, tooltip, menu}) with one object.
  make.options_from = 0;
  return {
      make,
      {"tray_set_image", "tray", "setImage", {tray, image}, "Shows another image in the icon.",
       [](const Call& call) -> CommandResult {
         if (!call.args.resource<TrayResource>("rid").native->set_image(
                 call.args.resource<ImageResource>("image").image()))
           return Error{std::string(kTrayImageNotShownMessage)};
         return json(nullptr);
       },
       Needs::kResources},
      {"tray_set_tooltip", "tray", "setTooltip", {tray, optional(tooltip)},
       "Changes the icon's tooltip; null takes it away.",
       [](const Call& call) -> CommandResult {
         call.args.resource<TrayResource>("rid").native->set_tooltip(
             call.args.has("tooltip") ? call.args.text("tooltip") : std::string());
         return json(nullptr);
       },
       Needs::kResources},
      {"tray_set_menu", "tray", "setMenu", {tray, optional(menu)},
       "Shows a menu when the icon is clicked; null takes it away.",
       [](const Call& call) -> CommandResult {
         auto& icon = call.args.resource<TrayResource>("rid");
         // A menu replaces any shown before; no menu takes the current one away.
         if (call.args.has("menu"))
           icon.show_menu(call.args.resource<MenuResource>("menu"), call.args.resource_id("menu"));
         else
           icon.leave_menu();
         return json(nullptr);
       },
       Needs::kResources},
  };
}

}  // namespace orivane::page_api
