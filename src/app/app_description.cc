/*
 * Builds an AppDescription from two JSON texts: the app text supplies identity, windows, updater
 * settings and commands, and the permissions text supplies capabilities and permission entries.
 * Required keys are read with at(), while optional ones use value() with a default. Any json
 * exception from parsing, a missing key or a wrong type becomes a single Error.
 * load_app_description parses the embedded resources and, only on success, lets add_page_api
 * append generated entries.
 */
#include "app/app_description.h"

#include <nlohmann/json.hpp>

#include "orivane/resources.h"
#include "page_api/table.h"

namespace orivane::app {
namespace {

using nlohmann::json;

Identity read_identity(const json& j) {
  // The three values fill Identity in member order, so this order must follow the struct's
  // declaration.
  return Identity{j.at("productName"), j.at("version"), j.at("identifier")};
}

WindowDefinition read_window(const json& j) {
  WindowDefinition w;
  w.label = j.at("label");
  w.page = j.at("url");
  w.title = j.at("title");
  w.width = j.at("width");
  w.height = j.at("height");
  w.min_width = j.at("minWidth");
  w.min_height = j.at("minHeight");
  // Missing keys default to centered, not maximized, and visible; a present key of the wrong type
  // still throws and is reported as an Error.
  w.center = j.value("center", true);
  w.maximized = j.value("maximized", false);
  w.visible = j.value("visible", true);
  return w;
}

UpdaterSettings read_updater(const json& j) {
  UpdaterSettings u;
  u.endpoints = j.at("endpoints").get<std::vector<std::string>>();
  u.pubkey = j.at("pubkey");
  u.require_signed_version = j.value("requireSignedVersion", true);
  u.allow_downgrades = j.value("allowDowngrades", false);
  // The windows object itself is required, even though installMode inside it defaults to
  // "passive".
  u.install_mode = j.at("windows").value("installMode", "passive");
  return u;
}

Capability read_capability(const json& j) {
  Capability c;
  c.identifier = j.at("identifier");
  c.windows = j.at("windows").get<std::vector<std::string>>();
  c.local = j.value("local", false);
  // remote is optional, but when it is present its urls list is required.
  if (j.contains("remote")) c.remote_urls = j["remote"].at("urls").get<std::vector<std::string>>();
  c.permissions = j.at("permissions").get<std::vector<std::string>>();
  return c;
}

}  // namespace

const CommandDefinition* AppDescription::find_command(std::string_view name) const {
  for (const auto& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

Result<AppDescription> parse_app_description(std::string_view app_json,
                                             std::string_view permissions_json) {
  try {
    const json app = json::parse(app_json);
    const json permissions = json::parse(permissions_json);
    AppDescription d;
    d.identity = read_identity(app.at("identity"));
    for (const auto& w : app.at("windows")) d.windows.push_back(read_window(w));
    d.updater = read_updater(app.at("updater"));
    for (const auto& c : app.at("commands"))
      d.commands.push_back(CommandDefinition{c.at("name"), c.value("async", false)});
    for (const auto& c : permissions.at("capabilities")) d.capabilities.push_back(read_capability(c));
    for (const auto& p : permissions.at("permissions")) {
      // Entries without allow or deny lists get empty lists.
      d.permissions.push_back(PermissionEntry{
          p.at("identifier"), p.value("allow", std::vector<std::string>{}),
          p.value("deny", std::vector<std::string>{})});
    }
    return d;
  } catch (const json::exception& e) {
    return Error{std::string("the application description is invalid: ") + e.what()};
  }
}

void add_page_api(AppDescription& description) {
  for (const auto& operation : page_api::operations()) {
    const std::string name(operation.name);
    const std::string allow = page_api::permission_identifier(name, true);
    // For an operation named X, this adds an entry allowing X and an entry denying X. Only the
    // allow identifier is granted, to every capability whose identifier equals the operation's
    // capability. If none match, both entries exist but are granted to no capability.
    description.permissions.push_back(PermissionEntry{allow, {name}, {}});
    description.permissions.push_back(
        PermissionEntry{page_api::permission_identifier(name, false), {}, {name}});
    for (auto& capability : description.capabilities)
      if (capability.identifier == operation.capability) capability.permissions.push_back(allow);
  }
}

Result<AppDescription> load_app_description() {
  auto description = parse_app_description(resources::kAppJson, resources::kPermissionsJson);
  // A parse error passes through unchanged, without the page API entries.
  if (description) add_page_api(*description);
  return description;
}

}  // namespace orivane::app
