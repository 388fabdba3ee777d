// The page's tray icons through the dispatcher, with a fake icon at the window layer's seam: what
// the notification area is asked to show, how the icon follows its menu, and what reaches the
// page on a click or a menu choice.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "page_api/dispatcher.h"
#include "page_api/messages.h"
#include "page_api/menus.h"
#include "page_api/images.h"
#include "page_api/trays.h"
#include "support/page_window.h"

namespace orivane::page_api {
namespace {

using app::AppDescription;
using app::load_app_description;

using nlohmann::json;
using platform::ui::MenuItem;

// Loads the app description once, on first use, and shares it across every test in this file; the
// dispatcher takes its command table from it.
const AppDescription& compiled() {
  static const AppDescription description = *load_app_description();
  return description;
}

// What the notification area was asked to show for one icon; it outlives the icon.
struct Shown {
  // Width of the last image the icon accepted; it stays put when set_image refuses, which is how
  // the refusal check sees the old image kept.
  int image_width = 0;
  std::string tooltip;
  std::vector<MenuItem> menu;
  // The handlers the window layer was given when the icon was made; tests call them directly to
  // act as a click or a menu choice from the system.
  platform::ui::TrayIconHandlers handlers;
  // Set only by FakeTrayIcon's destructor, so it turns true exactly when the page's resource lets
  // go of the native icon.
  bool removed = false;
  // When true, set_image answers false and records nothing, standing for a system that cannot show
  // the image.
  bool refuse_images = false;
};

// Native tray icon that writes each request into a Shown record instead of the notification area;
// the fixture owns the record, so it can still be read after the icon is destroyed.
class FakeTrayIcon final : public platform::ui::NativeTrayIcon {
 public:
  explicit FakeTrayIcon(Shown& shown) : shown_(shown) {}
  ~FakeTrayIcon() override { shown_.removed = true; }
  bool set_image(const platform::RgbaImage& image) override {
    if (shown_.refuse_images) return false;
    shown_.image_width = image.width;
    return true;
  }
  void set_tooltip(const std::string& tooltip) override { shown_.tooltip = tooltip; }
  void set_menu(const std::vector<MenuItem>& items) override { shown_.menu = items; }

 private:
  Shown& shown_;
};

// Menus matter here only as data for the tray icons, so the native menu accepts every request and
// shows nothing.
class NoMenu final : public platform::ui::NativeMenu {
  void set_items(const std::vector<MenuItem>&) override {}
  bool set_as_menu_bar() override { return true; }
  bool pop_up(int, int) override { return true; }
};

class PageTrays : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.menus = [](platform::ui::MenuChoiceHandler) { return std::make_unique<NoMenu>(); };
    // Factory the tray commands use to make a native icon; returning null stands for a system
    // without a notification area. A fresh heap Shown per icon keeps earlier references valid as
    // the vector grows, and shown_[n] belongs to the n-th icon made.
    window_.trays = [this](const platform::RgbaImage& image, const std::string& tooltip,
                               platform::ui::TrayIconHandlers handlers)
                            -> std::unique_ptr<platform::ui::NativeTrayIcon> {
                          if (no_notification_area_) return nullptr;
                          shown_.push_back(std::make_unique<Shown>());
                          auto icon = std::make_unique<FakeTrayIcon>(*shown_.back());
                          // The first image and tooltip go through the same setters as later
                          // changes, so Shown records creation and updates alike.
                          icon->set_image(image);
                          icon->set_tooltip(tooltip);
                          shown_.back()->handlers = std::move(handlers);
                          return icon;
                        };
    testing::register_test_page_api(dispatcher_, window_, &resources_, &events_);
    // A 2 by 2 image resource shared by the tests; its width of 2 is what a new icon is expected
    // to show.
    image_ = *call("image_from_rgba", {{"rgba", "AAAAAAAAAAAAAAAAAAAAAA=="}, {"width", 2},
                                       {"height", 2}});
  }

  // Dispatches a command and expects the answer before dispatch returns; a missing answer fails
  // the test and becomes an error result rather than an empty optional.
  CommandResult call(std::string_view name, const json& args) {
    std::optional<CommandResult> answer;
    dispatcher_.dispatch(name, args, [&](CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(answer) << name;
    return answer.value_or(Error{"no answer"});
  }
  // Makes a one-item menu whose item id and text are both id, and returns the menu's resource id.
  json menu(const char* id) {
    return *call("menu_new", {{"items", json::array({{{"id", id}, {"text", id}}})}});
  }

  // Declared first: the icons the resources still hold write into their records as they go.
  std::vector<std::unique_ptr<Shown>> shown_;
  // Read by the tray factory at each tray_new, so a test can switch the notification area off
  // midway.
  bool no_notification_area_ = false;
  WorkerPool workers_{1};
  Dispatcher dispatcher_{compiled().commands, workers_};
  PageResources resources_;
  std::vector<std::string> scripts_;
  // Collects, in order, each script the page would run for an event, for the tests to search for
  // event payloads.
  PageEvents events_{[this](std::string script) { scripts_.push_back(std::move(script)); }};
  testing::TestPageWindow window_;
  json image_;
};

TEST_F(PageTrays, AnIconShowsItsImageTooltipAndMenuAndClicksAndChoicesReachThePage) {
  const json open = menu("open");
  auto tray = call("tray_new", {{"image", image_}, {"tooltip", "Orivane"}, {"menu", open}});
  ASSERT_TRUE(tray) << tray.error().message;
  ASSERT_EQ(shown_.size(), 1u);
  Shown& shown = *shown_[0];
  EXPECT_EQ(shown.image_width, 2);
  EXPECT_EQ(shown.tooltip, "Orivane");
  ASSERT_EQ(shown.menu.size(), 1u);
  EXPECT_EQ(shown.menu[0].id, "open");

  // Listening first is what lets the two handler calls below produce the two scripts counted next.
  ASSERT_TRUE(events_.listen(kTrayIconClickEvent, false));
  ASSERT_TRUE(events_.listen(kMenuItemEvent, false));
  shown.handlers.on_click();
  shown.handlers.on_menu_choice("open");
  ASSERT_EQ(scripts_.size(), 2u);
  // The click payload names the tray resource; the menu choice names the item, its menu and the
  // tray it came through.
  EXPECT_NE(scripts_[0].find(json{{"tray", *tray}}.dump()), std::string::npos) << scripts_[0];
  EXPECT_NE(scripts_[1].find(json{{"id", "open"}, {"menu", open}, {"tray", *tray}}.dump()),
            std::string::npos)
      << scripts_[1];

  // Changes to the icon, and to the menu it shows, are shown at once.
  auto big = call("image_from_rgba", {{"rgba", "AAAAAAAAAAAAAAAA"},
                                      {"width", 3}, {"height", 1}});
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_TRUE(call("tray_set_image", {{"rid", *tray}, {"image", *big}}));
  EXPECT_EQ(shown.image_width, 3);
  // An image the system cannot take is a refusal, and the icon keeps the one it showed.
  shown.refuse_images = true;
  auto refused = call("tray_set_image", {{"rid", *tray}, {"image", image_}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTrayImageNotShownMessage);
  EXPECT_EQ(shown.image_width, 3);
  EXPECT_TRUE(call("tray_set_tooltip", {{"rid", *tray}, {"tooltip", "Two stories"}}));
  EXPECT_EQ(shown.tooltip, "Two stories");
  // The edit goes to the menu resource, not the tray, yet the icon shows it at once because it
  // follows its menu.
  EXPECT_TRUE(call("menu_set_item", {{"rid", open}, {"id", "open"}, {"text", "Show"}}));
  EXPECT_EQ(shown.menu.at(0).text, "Show");
}

TEST_F(PageTrays, TheIconFollowsOnlyTheMenuItShowsAndLosesItWhenTheMenuCloses) {
  const json first = menu("first"), second = menu("second");
  const json tray = *call("tray_new", {{"image", image_}, {"menu", first}});
  Shown& shown = *shown_[0];
  EXPECT_TRUE(call("tray_set_menu", {{"rid", tray}, {"menu", second}}));
  EXPECT_EQ(shown.menu.at(0).id, "second");
  // The menu it left no longer reaches it.
  EXPECT_TRUE(call("menu_append", {{"rid", first}, {"item", {{"id", "more"}}}}));
  // Size stays 1: the append to first reached neither the icon nor its record.
  EXPECT_EQ(shown.menu.size(), 1u);
  EXPECT_EQ(shown.menu.at(0).id, "second");

  // Closing the menu the icon shows empties the icon's menu but leaves the icon in the area.
  ASSERT_TRUE(resources_.close(second.get<std::uint64_t>()));
  EXPECT_TRUE(shown.menu.empty());
  EXPECT_FALSE(shown.removed);
  EXPECT_TRUE(call("tray_set_menu", {{"rid", tray}, {"menu", first}}));
  // Two items, first's own plus the "more" appended while it was detached, so reattaching shows
  // the menu as it is now.
  EXPECT_EQ(shown.menu.size(), 2u);
  // A null menu detaches the menu without closing anything.
  EXPECT_TRUE(call("tray_set_menu", {{"rid", tray}, {"menu", nullptr}}));
  EXPECT_TRUE(shown.menu.empty());

  // Closing the icon takes it out of the area; its menu lives on, and changes without it.
  EXPECT_TRUE(call("tray_set_menu", {{"rid", tray}, {"menu", first}}));
  ASSERT_TRUE(resources_.close(tray.get<std::uint64_t>()));
  EXPECT_TRUE(shown.removed);
  // The menu outlives the closed icon, and editing it no longer touches the removed icon's record.
  EXPECT_TRUE(call("menu_remove", {{"rid", first}, {"id", "more"}}));
  // Leaving the page frees every icon, in whatever order it frees the menus.
  ASSERT_TRUE(call("tray_new", {{"image", image_}, {"menu", first}}));
  // Clearing every resource destroys the second icon, recorded at shown_[1], whichever of it or
  // its menu is freed first.
  resources_.clear();
  EXPECT_TRUE(shown_[1]->removed);
}

TEST_F(PageTrays, RefusalsSayWhatIsWrongAndMakeNoIcon) {
  const json menu_id = menu("open");
  // The one icon made by a valid call; every refusal below must leave shown_ at this single entry.
  const json tray = *call("tray_new", {{"image", image_}});
  struct Case {
    const char* command;
    json args;
    std::string refusal;
  };
  // A 1025-character tooltip is an invalid argument; a menu given as an image, an image as a menu,
  // or a menu as a tray icon is refused by resource kind; rid 999 names no resource.
  const Case cases[] = {
      {"tray_new", json::object(), invalid_argument_message("tray_new", "image")},
      {"tray_new", {{"image", menu_id}}, wrong_resource_kind_message(menu_id.get<std::uint64_t>(), "image")},
      {"tray_new", {{"image", image_}, {"tooltip", std::string(1025, 'a')}},
       invalid_argument_message("tray_new", "tooltip")},
      {"tray_new", {{"image", image_}, {"menu", image_}},
       wrong_resource_kind_message(image_.get<std::uint64_t>(), "menu")},
      {"tray_set_tooltip", {{"rid", tray}, {"tooltip", 5}},
       invalid_argument_message("tray_set_tooltip", "tooltip")},
      {"tray_set_menu", {{"rid", menu_id}, {"menu", nullptr}},
       wrong_resource_kind_message(menu_id.get<std::uint64_t>(), "tray icon")},
      {"tray_set_image", {{"rid", 999}, {"image", image_}}, no_resource_message(999)},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error().message, c.refusal) << c.command << " " << c.args.dump();
  }
  // No refused call reached the tray factory.
  EXPECT_EQ(shown_.size(), 1u);

  no_notification_area_ = true;
  auto none = call("tray_new", {{"image", image_}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kNoTrayMessage);
  // Three live resources, image_, menu_id and tray: the tray_new refused for lack of a
  // notification area added none.
  EXPECT_EQ(resources_.live_count(), 3u);
}

}  // namespace
}  // namespace orivane::page_api
