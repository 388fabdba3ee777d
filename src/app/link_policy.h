// Which URLs the window may load itself and which go to the user's browser, and the parsed form
// of a URL that the policy and the permission check look at. Pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orivane::app {

// The status page is served from the executable under this scheme and host, at
// "orivane://app/index.html".
inline constexpr std::string_view kEmbeddedScheme = "orivane";
inline constexpr std::string_view kEmbeddedHost = "app";
// The hosts whose http(s) pages load in the window. The embedded host is not one of them: "app"
// is an ordinary host name over http(s), which a proxy or a DNS search domain may answer.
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

// The content-blocker rule list (JSON, in the rule language of WebKit's content filters) that
// keeps the window's top frame on internal pages: every top-frame http(s) document load,
// redirect hops included, is blocked before its request leaves unless its host is one of
// kLoopbackWebHosts. Each exemption pins the host where a URL parser finds it: right after the
// scheme's "//" and any user information, and followed only by a port and the path, so
// "http://127.0.0.1:1@outside/" (host "outside") and "http://127.0.0.1.outside/" stay blocked.
// The rules are matched against the URL as the webview writes it (lower-case scheme and host,
// a path always present). Thread: any.
std::string top_frame_filter_rules();

// Hands an http or https URL to `open_url` (the user's browser); any other scheme is dropped, so
// a page can never make the shell start a handler for file, mailto or a custom scheme.
// Thread: main.
void open_externally(std::string_view url, const std::function<void(const std::string&)>& open_url);

}  // namespace orivane::app
