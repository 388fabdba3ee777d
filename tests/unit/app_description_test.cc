#include "app/app_description.h"

#include <gtest/gtest.h>

namespace orivane::app {
namespace {

TEST(AppDescription, CompiledInDescriptionHoldsTheProductAndTheOneWindow) {
  auto description = load_app_description();
  ASSERT_TRUE(description) << description.error().message;
  EXPECT_EQ(description->identity.version, ORIVANE_VERSION);
  EXPECT_EQ(description->identity.identifier, "com.orivane.app");
  ASSERT_EQ(description->windows.size(), 1u);
  const WindowDefinition& main = description->windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.width, 1366);
  EXPECT_EQ(main.min_height, 650);
  EXPECT_TRUE(main.maximized);
  EXPECT_FALSE(main.zoom_hotkeys_enabled);
  EXPECT_FALSE(main.incognito);
  ASSERT_EQ(description->updater.endpoints.size(), 1u);
  EXPECT_TRUE(description->updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(description->updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(description->updater.pubkey.size(), 152u);
  EXPECT_EQ(description->commands.size(), 6u);
  ASSERT_NE(description->find_command("check_for_update"), nullptr);
  EXPECT_TRUE(description->find_command("check_for_update")->async);
  EXPECT_FALSE(description->find_command("apply_data_folder")->async);
  EXPECT_EQ(description->find_command("open_url"), nullptr);
}

TEST(AppDescription, EveryCommandHasAnAllowAndADenyEntry) {
  auto description = load_app_description();
  ASSERT_TRUE(description);
  for (const auto& command : description->commands) {
    std::string dashed = command.name;
    for (char& c : dashed)
      if (c == '_') c = '-';
    int allow = 0, deny = 0;
    for (const auto& entry : description->permissions) {
      if (entry.identifier == "allow-" + dashed && entry.allow == std::vector{command.name})
        ++allow;
      if (entry.identifier == "deny-" + dashed && entry.deny == std::vector{command.name}) ++deny;
    }
    EXPECT_EQ(allow, 1) << command.name;
    EXPECT_EQ(deny, 1) << command.name;
  }
}

TEST(AppDescription, MalformedDocumentIsAnErrorValue) {
  auto description = parse_app_description("{", "{}");
  ASSERT_FALSE(description);
  EXPECT_NE(description.error().message.find("invalid"), std::string::npos);
}

}  // namespace
}  // namespace orivane::app
