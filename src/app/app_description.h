// The static application description: identity, the window definition, the updater settings,
// the command table and the permission model. It is compiled into the executable as data
// (config/app.json, config/permissions.json) and read-only while the program runs. It holds what
// the program reads; how the window behaves beyond its size and state (a native frame, resizable,
// no zoom keys, page storage that persists, no drag-and-drop interception) is the window layer's
// own fixed behaviour, the same on every system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page_api/dispatcher.h"
#include "platform/result.h"

namespace orivane::app {

using page_api::CommandDefinition;

struct Identity {
  std::string product_name;  // names the downloaded installer
  std::string version;
  std::string identifier;  // the application data folder's name, the single-instance key
};

struct WindowDefinition {
  std::string label;
  std::string page;  // the embedded page the window opens on
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = true;
  bool maximized = false;
  bool visible = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public key file
  bool require_signed_version = true;
  bool allow_downgrades = false;
  std::string install_mode;  // "passive", "quiet" or "basicUi"
};

// Where a page may call from: the window's own embedded content, or a remote URL pattern.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<std::string> remote_urls;  // patterns such as "http://127.0.0.1:*/*"
  std::vector<std::string> permissions;  // "allow-…" / "deny-…" identifiers
};

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct AppDescription {
  Identity identity;
  std::vector<WindowDefinition> windows;
  UpdaterSettings updater;
  std::vector<CommandDefinition> commands;
  std::vector<Capability> capabilities;
  std::vector<PermissionEntry> permissions;

  const CommandDefinition* find_command(std::string_view name) const;
};

// Reads the two JSON documents. Thread: any.
Result<AppDescription> parse_app_description(std::string_view app_json,
                                             std::string_view permissions_json);
// Adds the page API's permission entries, "allow-" and "deny-" with each operation's name, and
// grants each operation to the capability its row names (page_api/table.h), so that the
// permission file never lists them and cannot disagree with the table. Thread: any.
void add_page_api(AppDescription& description);
// The description compiled into this executable, with the page API added. Thread: any.
Result<AppDescription> load_app_description();

}  // namespace orivane::app
