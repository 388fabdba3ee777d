// The page's menus through the dispatcher, with a fake native menu at the window layer's seam:
// what the window is asked to show, and what reaches the page when an item is chosen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "page_api/dispatcher.h"
#include "page_api/messages.h"
#include "page_api/menus.h"
#include "support/page_window.h"

namespace orivane::page_api {
namespace {

using app::AppDescription;
using app::load_app_description;

using nlohmann::json;
using platform::ui::MenuChoiceHandler;
using platform::ui::MenuItem;

const AppDescription& compiled() {
  static const AppDescription description = *load_app_description();
  return description;
}

// What the window layer was asked to do with one menu; it outlives the menu, so that a test
// sees that the menu was destroyed.
struct Shown {
  std::vector<MenuItem> items;
  // The handler the page API gave the window; calling it stands in for the user choosing an item.
  MenuChoiceHandler choose;
  bool menu_bar = false;
  // Each pop_up call adds its position, so a test sees how many times and where.
  std::vector<std::pair<int, int>> pop_ups;
  // Set by FakeMenu's destructor, so it shows when the page API let go of the native menu.
  bool destroyed = false;
};

// Writes into a Shown it refers to but does not own, and reports success for each request.
class FakeMenu final : public platform::ui::NativeMenu {
 public:
  explicit FakeMenu(Shown& shown) : shown_(shown) {}
  ~FakeMenu() override { shown_.destroyed = true; }
  void set_items(const std::vector<MenuItem>& items) override { shown_.items = items; }
  bool set_as_menu_bar() override { return shown_.menu_bar = true; }
  bool pop_up(int x, int y) override {
    shown_.pop_ups.emplace_back(x, y);
    return true;
  }

 private:
  Shown& shown_;
};

// Two top-level items: File with a submenu holding a separator and a checked, disabled item, and
// Help with no submenu.
const json kFileMenu = json::parse(R"([
  {"id": "file", "text": "File", "items": [
    {"id": "save", "text": "Save", "accelerator": "Ctrl+S"},
    {"separator": true},
    {"id": "wrap", "text": "Wrap lines", "checked": true, "enabled": false}
  ]},
  {"id": "help", "text": "Help"}
])");

class PageMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each native menu the page API asks for gets a new Shown record, so shown_[i] is the i-th
    // menu made.
    window_.menus = [this](MenuChoiceHandler choose) -> std::unique_ptr<platform::ui::NativeMenu> {
                          shown_.emplace_back(std::make_unique<Shown>());
                          shown_.back()->choose = std::move(choose);
                          return std::make_unique<FakeMenu>(*shown_.back());
                        };
    testing::register_test_page_api(dispatcher_, window_, &resources_, &events_);
  }

  CommandResult call(std::string_view name, const json& args) {
    std::optional<CommandResult> answer;
    dispatcher_.dispatch(name, args, [&](CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(answer) << name;
    return answer.value_or(Error{"no answer"});
  }
  // Separators become "-", so one vector of strings compares both order and kind.
  std::vector<std::string> texts(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.separator ? "-" : item.text);
    return out;
  }

  // Declared first: the menus the resources still hold write into their records as they go.
  std::vector<std::unique_ptr<Shown>> shown_;
  WorkerPool workers_{1};
  Dispatcher dispatcher_{compiled().commands, workers_};
  PageResources resources_;
  std::vector<std::string> scripts_;
  PageEvents events_{[this](std::string script) { scripts_.push_back(std::move(script)); }};
  testing::TestPageWindow window_;
};

TEST_F(PageMenus, AMenuShowsItsItemsAndAChoiceReachesThePageWithTheItemsId) {
  auto rid = call("menu_new", {{"items", kFileMenu}});
  ASSERT_TRUE(rid) << rid.error().message;
  ASSERT_EQ(shown_.size(), 1u);
  const auto& items = shown_[0]->items;
  ASSERT_EQ(texts(items), (std::vector<std::string>{"File", "Help"}));
  ASSERT_EQ(texts(items[0].submenu), (std::vector<std::string>{"Save", "-", "Wrap lines"}));
  EXPECT_EQ(items[0].submenu[0].accelerator, "Ctrl+S");
  // checked stays an optional, so true as given is told apart from never set.
  EXPECT_EQ(items[0].submenu[2].checked, std::optional<bool>(true));
  EXPECT_FALSE(items[0].submenu[2].enabled);

  EXPECT_TRUE(call("menu_set_as_window_menu", {{"rid", *rid}}));
  EXPECT_TRUE(shown_[0]->menu_bar);
  EXPECT_TRUE(call("menu_popup", {{"rid", *rid}, {"x", 40}, {"y", 12}}));
  EXPECT_EQ(shown_[0]->pop_ups, (std::vector<std::pair<int, int>>{{40, 12}}));

  auto listener = events_.listen("menu-item", false);
  ASSERT_TRUE(listener);
  // The choice goes through the handler to the "menu-item" listener as one delivered script.
  shown_[0]->choose("save");
  ASSERT_EQ(scripts_.size(), 1u);
  // nlohmann::json sorts object keys, so the dump is {"id":"save","menu":<rid>}, and the script
  // must hold that compact text verbatim.
  EXPECT_NE(scripts_[0].find(json{{"menu", *rid}, {"id", "save"}}.dump()), std::string::npos)
      << scripts_[0];
}

TEST_F(PageMenus, ChangesAreShownAndARefusedChangeLeavesTheMenuAsItWas) {
  const auto rid = *call("menu_new", {{"items", kFileMenu}});
  // A reference into the record, so it shows each later set_items call.
  const auto& items = shown_[0]->items;
  EXPECT_TRUE(call("menu_set_item", {{"rid", rid}, {"id", "save"}, {"text", "Save all"},
                                     {"enabled", false}, {"checked", false}}));
  EXPECT_EQ(items[0].submenu[0].text, "Save all");
  EXPECT_FALSE(items[0].submenu[0].enabled);
  EXPECT_EQ(items[0].submenu[0].checked, std::optional<bool>(false));
  EXPECT_TRUE(call("menu_append", {{"rid", rid}, {"item", {{"id", "edit"}, {"text", "Edit"}}}}));
  EXPECT_TRUE(call("menu_insert", {{"rid", rid}, {"position", 0}, {"item", {{"separator", true}}}}));
  EXPECT_TRUE(call("menu_remove", {{"rid", rid}, {"id", "wrap"}}));
  // The separator was inserted at position 0 and Edit appended, and "wrap" was found and removed
  // inside File's submenu.
  EXPECT_EQ(texts(items), (std::vector<std::string>{"-", "File", "Help", "Edit"}));
  EXPECT_EQ(texts(items[1].submenu), (std::vector<std::string>{"Save all", "-"}));

  const auto before = items;
  struct Case {
    const char* command;
    json args;
    std::string refusal;
  };
  // The menu now has four top-level items, so position 5 is past them; y at 1e12 is beyond int; an
  // item without an id, or with an id already used, is refused.
  const Case cases[] = {
      {"menu_append", {{"item", {{"id", "help"}, {"text", "Help again"}}}},
       "menu item id \"help\" is used twice in the menu"},
      {"menu_insert", {{"position", 5}, {"item", {{"id", "x"}}}},
       invalid_argument_message("menu_insert", "position")},
      {"menu_remove", {{"id", "nothing"}}, "the menu has no item \"nothing\""},
      {"menu_set_item", {{"id", "help"}, {"text", std::string(1025, 'a')}},
       invalid_argument_message("menu_set_item", "text")},
      {"menu_append", {{"item", {{"text", "no id"}}}},
       invalid_argument_message("menu_append", "id")},
      {"menu_popup", {{"x", 1}, {"y", 1e12}}, invalid_argument_message("menu_popup", "y")},
  };
  for (const Case& c : cases) {
    json args = c.args;
    // Each case gets the menu's id added here, so the table holds only what differs.
    args["rid"] = rid;
    auto answer = call(c.command, args);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_EQ(answer.error().message, c.refusal) << c.command;
    // After a refusal the shown items equal the copy taken before, so no partial change reached
    // the window.
    EXPECT_EQ(items, before) << c.command;
  }
}

TEST_F(PageMenus, MenusAreBoundedInSizeAndDepth) {
  json wide = json::array();
  // Indices 0 to 1000: 1001 items at the top level.
  for (int i = 0; i <= 1000; ++i) wide.push_back({{"id", std::to_string(i)}});
  json deep = json::array({{{"id", "leaf"}}});
  // The leaf plus eight wrapping levels makes the menu nine levels deep.
  for (int level = 0; level < 8; ++level)
    deep = json::array({{{"id", "level" + std::to_string(level)}, {"items", deep}}});
  for (const json& items : {wide, deep}) {
    auto answer = call("menu_new", {{"items", items}});
    EXPECT_FALSE(answer);
  }
  // Both were refused before any native menu was made or any resource was kept.
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(resources_.live_count(), 0u);
}

TEST_F(PageMenus, ClosingOrLeavingThePageDestroysTheNativeMenus) {
  const auto first = *call("menu_new", {{"items", kFileMenu}});
  // An empty item list is accepted and makes a second native menu.
  ASSERT_TRUE(call("menu_new", {{"items", json::array()}}));
  // Closing through PageResources destroys only that resource's native menu.
  ASSERT_TRUE(resources_.close(first.get<std::uint64_t>()));
  EXPECT_TRUE(shown_[0]->destroyed);
  EXPECT_FALSE(shown_[1]->destroyed);
  auto gone = call("menu_popup", {{"rid", first}, {"x", 0}, {"y", 0}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, no_resource_message(first.get<std::uint64_t>()));
  // Clearing destroys each native menu still held.
  resources_.clear();
  EXPECT_TRUE(shown_[1]->destroyed);
}

}  // namespace
}  // namespace orivane::page_api
