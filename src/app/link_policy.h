// Which URLs the window may load itself and which go to the user's browser, and the parsed form
// of a URL that the policy and the permission check look at. Pure functions, shared by every
// window host.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/page_policy.h"

namespace orivane::app {

// The status page is served from the executable under this scheme and host, at
// "orivane://app/index.html".
inline constexpr std::string_view kEmbeddedScheme = "orivane";
inline constexpr std::string_view kEmbeddedHost = "app";
// The hosts whose http(s) pages load in the window's top frame. The embedded host is not one of
// them: "app" is an ordinary host name over http(s), which a proxy or a DNS search domain may
// answer.
inline constexpr std::string_view kLoopbackWebHosts[] = {"127.0.0.1", "localhost"};

// The parts of a URL that decide where it belongs. Scheme and host are lower case; `port` is
// empty when the URL names none.
struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;  // path, query and fragment, as written
};

// Reads an absolute URL. User information before '@' is dropped (it never names the host), and
// for http and https a backslash ends the host as in the browser. nullopt when there is no
// scheme. Thread: any.
std::optional<ParsedUrl> parse_url(std::string_view text);

// "scheme://host[:port]" as a page's location.origin reads, the default port of http (80) and
// https (443) left out. Thread: any.
std::string origin_of(const ParsedUrl& url);

// The address of an embedded page, such as "orivane://app/index.html". Thread: any.
std::string embedded_page_url(std::string_view page);

// data and about always; the embedded page's own scheme and host ("orivane://app/..."); http and
// https on host 127.0.0.1 or localhost, any port; nothing else (the IPv6 loopback and
// "http://app/" included). Thread: any.
bool is_internal_url(const ParsedUrl& url);
// The same for URL text; text that is no URL is not internal. Thread: any.
bool is_internal_url(std::string_view url);

using platform::ui::NavigationRequest;
using platform::ui::NavigationTarget;
using platform::ui::NavigationVerdict;

// What becomes of a navigation to `url`, the one rule both window hosts apply:
// - the top frame loads internal addresses; an outside http(s) address goes to the user's
//   browser and the window stays; anything else (file, mailto, blob, a custom scheme) neither
//   loads nor opens;
// - a frame inside the page loads internal and http(s) addresses, and blob: (its page's own
//   data, like data:), but never sends the user's browser anywhere; anything else loads nothing;
// - a new window is never made: an http(s) address goes to the browser, anything else is
//   dropped.
// A redirect hop is judged by its own address like any navigation, and a navigation without
// the user's gesture the same as one with it (a window.open after an await still reaches the
// browser). Thread: any.
NavigationVerdict decide_navigation(std::string_view url, const NavigationRequest& request);

// Hands an http or https URL to `open_url` (the user's browser); any other scheme is dropped, so
// a page can never make the shell start a handler for file, mailto or a custom scheme.
// Thread: main.
void open_externally(std::string_view url, const std::function<void(const std::string&)>& open_url);

}  // namespace orivane::app
