#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/messages.h"
#include "page_api/api.h"
#include "app/permissions.h"
#include "page_api/table.h"

namespace orivane::app {
namespace {

const std::vector<std::string> kCommands = {"update_ready",      "install_update",
                                            "check_for_update",  "apply_data_folder",
                                            "let_open_in_front", "choose_data_folder"};

const AppDescription& compiled() {
  static const AppDescription description = *load_app_description();
  return description;
}

// The port the fake backend of these tests announced.
constexpr std::uint16_t kStudioPort = 8765;

bool allows(const PermissionModel& model, const char* window, const char* url,
            std::string_view command, std::optional<std::uint16_t> studio_port = kStudioPort) {
  auto parsed = parse_url(url);
  EXPECT_TRUE(parsed) << url;
  return parsed && model.allows(window, *parsed, command, studio_port);
}

struct PageCase {
  const char* window;
  const char* url;
  bool allowed;
  std::optional<std::uint16_t> studio_port = kStudioPort;
};

class Permissions : public ::testing::TestWithParam<PageCase> {};

// The six commands and the page API's default sets go together: a page gets all or none.
TEST_P(Permissions, GrantAllSixCommandsAndTheDefaultSetsOrNone) {
  const PermissionModel model(compiled());
  std::vector<std::string> granted = kCommands;
  for (const auto& operation : page_api::operations()) granted.emplace_back(operation.name);
  for (const auto& command : granted)
    EXPECT_EQ(allows(model, GetParam().window, GetParam().url, command, GetParam().studio_port),
              GetParam().allowed)
        << GetParam().window << " " << GetParam().url << " " << command;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Permissions,
    ::testing::Values(PageCase{"main", "orivane://app/index.html", true},
                      PageCase{"main", "http://127.0.0.1:8765/studio.html?v=1&t=2", true},
                      // Only the port the backend announced; the status page needs none.
                      PageCase{"main", "http://127.0.0.1:1/", false},
                      PageCase{"main", "http://127.0.0.1:8766/studio.html", false},
                      PageCase{"main", "http://127.0.0.1:8765/studio.html", false, std::nullopt},
                      PageCase{"main", "http://127.0.0.1/studio.html", false},
                      PageCase{"main", "http://127.0.0.1/studio.html", true, 80},
                      PageCase{"main", "http://127.0.0.1:80/studio.html", true, 80},
                      PageCase{"main", "orivane://app/index.html", true, std::nullopt},
                      PageCase{"main", "http://localhost:8765/studio.html", false},
                      PageCase{"main", "https://127.0.0.1:8765/studio.html", false},
                      PageCase{"main", "http://[::1]:8765/studio.html", false},
                      PageCase{"main", "http://127.0.0.2:8765/studio.html", false},
                      PageCase{"main", "http://127.0.0.1@evil.example:8765/", false},
                      PageCase{"main", "orivane://elsewhere/index.html", false},
                      PageCase{"main", "data:text/html,x", false},
                      PageCase{"main", "about:blank", false},
                      PageCase{"second", "http://127.0.0.1:8765/studio.html", false},
                      PageCase{"second", "orivane://app/index.html", false}));

TEST(Permissions, NothingBeyondTheCommandTable) {
  const PermissionModel model(compiled());
  for (const char* command : {"open_url", "plugin:window|close", "close", "UPDATE_READY", ""})
    EXPECT_FALSE(allows(model, "main", "http://127.0.0.1:8765/studio.html", command)) << command;
}

// What changes windows, opens dialogs or URLs, or runs the updater is known to the command table
// (so that a call is answered "not allowed", as a denied command is, and not "not found") but
// granted to no page, not even the status page.
TEST(Permissions, WindowChangesDialogsUrlsAndTheUpdaterAreGrantedToNoPage) {
  const PermissionModel model(compiled());
  for (const char* operation :
       {"window_create", "window_close", "window_destroy", "window_hide", "window_minimize",
        "window_set_position", "window_set_size", "window_set_fullscreen", "window_set_title",
        "dialog_open", "dialog_save", "dialog_message", "url_open", "updater_check",
        "updater_install"}) {
    EXPECT_NE(compiled().find_command(operation), nullptr) << operation;
    for (const char* page : {"orivane://app/index.html", "http://127.0.0.1:8765/studio.html"})
      EXPECT_FALSE(allows(model, "main", page, operation)) << operation << " " << page;
  }
}

// The restart after a death and the way back after a failed start are the status page's alone: a
// studio page (or whatever took its port) can neither restart the program nor replace it.
TEST(Permissions, OnlyTheStatusPageMayRestartTheProgramOrGoBack) {
  const PermissionModel model(compiled());
  for (const char* command : {"restart_program", "go_back_to_previous_version"}) {
    EXPECT_TRUE(allows(model, "main", "orivane://app/index.html", command)) << command;
    EXPECT_FALSE(allows(model, "main", "http://127.0.0.1:8765/studio.html", command)) << command;
    EXPECT_FALSE(allows(model, "second", "orivane://app/index.html", command)) << command;
  }
}

TEST(Permissions, ADenyEntryOutweighsAnAllowEntry) {
  AppDescription description;
  description.capabilities = {Capability{"both", {"main"}, true, {}, {"allow-x", "deny-x"}}};
  description.permissions = {PermissionEntry{"allow-x", {"x"}, {}},
                             PermissionEntry{"deny-x", {}, {"x"}}};
  EXPECT_FALSE(allows(PermissionModel(description), "main", "orivane://app/index.html", "x"));
}

TEST(Permissions, UrlPatternsMatchPortAndPath) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  // The wildcard port is the announced one (8765 here); a written port is fixed.
  for (const Case& c : {Case{"http://127.0.0.1:*/*", "http://127.0.0.1:8765/a/b?c", true},
                        Case{"http://127.0.0.1:*/*", "http://127.0.0.1:9/a/b?c", false},
                        Case{"http://127.0.0.1:8766/*", "http://127.0.0.1:8766/", true},
                        Case{"http://127.0.0.1:8765/*", "http://127.0.0.1:8766/", false},
                        Case{"http://127.0.0.1/*", "http://127.0.0.1:80/", true},
                        Case{"http://127.0.0.1:*/studio/*", "http://127.0.0.1:8765/studio/x", true},
                        Case{"http://127.0.0.1:*/studio/*", "http://127.0.0.1:8765/other", false},
                        Case{"http://127.0.0.1:*/*", "https://127.0.0.1:8765/", false}}) {
    auto url = parse_url(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(matches_url_pattern(c.pattern, *url, kStudioPort), c.matches)
        << c.pattern << " " << c.url;
  }
}

}  // namespace
}  // namespace orivane::app
