#include "app/app_description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "updates/updater.h"

namespace orivane::app {
namespace {

using nlohmann::json;

// The smallest description the parser takes: only the members it requires.
json minimal_app() {
  return json::parse(R"({
    "identity": {"productName": "P", "version": "1.2.3", "identifier": "org.example.p"},
    "windows": [{"label": "main", "url": "index.html", "title": "T",
                 "width": 800, "height": 600, "minWidth": 400, "minHeight": 300}],
    "updater": {"endpoints": ["https://u/latest.json"], "pubkey": "k", "windows": {}},
    "commands": [{"name": "update_ready"}]
  })");
}

json minimal_permissions() {
  return json::parse(R"({
    "capabilities": [{"identifier": "c", "windows": ["main"], "permissions": ["allow-x"]}],
    "permissions": [{"identifier": "allow-x", "allow": ["x"]}]
  })");
}

TEST(AppDescription, CompiledInDescriptionCarriesTheBuildsVersionAndAUsableUpdater) {
  auto description = load_app_description();
  ASSERT_TRUE(description) << description.error().message;
  EXPECT_EQ(description->identity.version, ORIVANE_VERSION);
  // The program makes the first window; the permission model must grant that window's pages.
  ASSERT_FALSE(description->windows.empty());
  for (const auto& capability : description->capabilities)
    EXPECT_EQ(capability.windows, std::vector<std::string>{description->windows.front().label});
  // The endpoint, key and install mode fixed at build time are ones the updater accepts.
  const UpdaterSettings& updater = description->updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  auto created = updates::Updater::create({.endpoint = updater.endpoints.front(),
                                           .pubkey_base64 = updater.pubkey,
                                           .current_version = description->identity.version,
                                           .require_signed_version = updater.require_signed_version,
                                           .allow_downgrades = updater.allow_downgrades,
                                           .install_mode = updater.install_mode});
  EXPECT_TRUE(created) << created.error().message;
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

TEST(AppDescription, OptionalMembersTakeTheSafeDefaults) {
  auto description = parse_app_description(minimal_app().dump(), minimal_permissions().dump());
  ASSERT_TRUE(description) << description.error().message;
  const WindowDefinition& window = description->windows.at(0);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(window.visible);
  EXPECT_FALSE(description->commands.at(0).async) << "a command runs on the main thread";
  EXPECT_TRUE(description->updater.require_signed_version);
  EXPECT_FALSE(description->updater.allow_downgrades);
  EXPECT_EQ(description->updater.install_mode, "passive");
  const Capability& capability = description->capabilities.at(0);
  EXPECT_FALSE(capability.local) << "the embedded page may call nothing unless granted";
  EXPECT_TRUE(capability.remote_urls.empty()) << "no remote page may call unless granted";
  EXPECT_TRUE(description->permissions.at(0).deny.empty());
  EXPECT_NE(description->find_command("update_ready"), nullptr);
  EXPECT_EQ(description->find_command("open_url"), nullptr);
}

TEST(AppDescription, AMissingOrMistypedRequiredMemberIsAnErrorValue) {
  struct Case {
    const char* name;
    void (*spoil)(json& app);
  };
  const Case cases[] = {
      {"no identity", [](json& app) { app.erase("identity"); }},
      {"no identifier", [](json& app) { app["identity"].erase("identifier"); }},
      {"no windows", [](json& app) { app.erase("windows"); }},
      {"window without a label", [](json& app) { app["windows"][0].erase("label"); }},
      {"width as text", [](json& app) { app["windows"][0]["width"] = "800"; }},
      {"no endpoints", [](json& app) { app["updater"].erase("endpoints"); }},
      {"no pubkey", [](json& app) { app["updater"].erase("pubkey"); }},
      {"command without a name", [](json& app) { app["commands"][0].erase("name"); }},
  };
  for (const Case& c : cases) {
    json app = minimal_app();
    c.spoil(app);
    auto description = parse_app_description(app.dump(), minimal_permissions().dump());
    ASSERT_FALSE(description) << c.name;
    EXPECT_NE(description.error().message.find("invalid"), std::string::npos) << c.name;
  }
}

TEST(AppDescription, MalformedDocumentIsAnErrorValue) {
  auto description = parse_app_description("{", "{}");
  ASSERT_FALSE(description);
  EXPECT_NE(description.error().message.find("invalid"), std::string::npos);
}

}  // namespace
}  // namespace orivane::app
