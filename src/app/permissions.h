// Which pages may call which commands: the capabilities of the application description, decided
// per window and per page address. Pure logic.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_description.h"
#include "app/link_policy.h"

namespace orivane::app {

class PermissionModel {
 public:
  // Resolves every capability's permission identifiers to the commands they allow and deny.
  // Unknown identifiers grant nothing. Thread: any.
  explicit PermissionModel(const AppDescription& description);

  // True when a page at `page` in the window `window_label` may call `command`: some capability
  // names the window, covers the page (the embedded content when it is local, or one of its
  // remote URL patterns), allows the command and no covering capability denies it.
  // `studio_port` is the port the backend announced in this run, none before it has: a remote
  // pattern's any-port wildcard stands for that port alone, so a page on another local port
  // (another program's server, or a page an outside frame sent the window to) calls nothing.
  // Thread: any.
  bool allows(std::string_view window_label, const ParsedUrl& page, std::string_view command,
              std::optional<std::uint16_t> studio_port) const;

 private:
  struct Grant {
    std::vector<std::string> windows;
    bool local = false;
    std::vector<std::string> remote_urls;
    std::set<std::string, std::less<>> allowed;
    std::set<std::string, std::less<>> denied;
  };
  std::vector<Grant> grants_;
};

// True when `page` matches a remote URL pattern such as "http://127.0.0.1:*/*": scheme and host
// exactly, the port exactly or, for "*", the port the backend announced (`studio_port`; nothing
// matches it while there is none), the path with "*" standing for any run of characters. A page
// without a port is on its scheme's default port. Thread: any.
bool matches_url_pattern(std::string_view pattern, const ParsedUrl& page,
                         std::optional<std::uint16_t> studio_port);

}  // namespace orivane::app
