#include "app/link_policy.h"

#include "platform/ascii.h"

namespace orivane::app {
namespace {

// A scheme is a letter followed by letters, digits, '+', '-' or '.': "h2:" passes, "2h:" makes
// parse_url answer nullopt.
bool is_scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // Browsers ignore leading and trailing C0 controls and spaces; so must a policy that judges
  // the same text.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  // The first ':' ends the scheme. With no colon, or a colon at the start, there is no scheme. A
  // Windows path such as "C:\x" parses with scheme "c".
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;

  ParsedUrl url;
  url.scheme = platform::ascii_lowercase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const bool web = is_web_scheme(url.scheme);
  // A backslash counts as a slash only for http(s), so "http:/\host/" reads host "host", as a
  // browser would.
  auto is_slash = [web](char c) { return c == '/' || (web && c == '\\'); };

  // Only text with two slashes after the scheme has an authority. "mailto:a@b" keeps all after the
  // colon as path, with an empty host.
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    url.path = std::string(rest.substr(end));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 host keeps its brackets. After ']' only ":port" may follow; anything else
    // rejects the whole URL.
    if (!authority.empty() && authority.front() == '[') {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        url.port = std::string(after.substr(1));
      }
    } else if (std::size_t port = authority.rfind(':'); port != std::string_view::npos) {
      host = authority.substr(0, port);
      url.port = std::string(authority.substr(port + 1));
    }
    url.host = platform::ascii_lowercase(host);
  } else {
    url.path = std::string(rest);
  }
  return url;
}

std::string origin_of(const ParsedUrl& url) {
  std::string origin = url.scheme + "://" + url.host;
  const bool default_port = url.port.empty() || (url.scheme == "http" && url.port == "80") ||
                            (url.scheme == "https" && url.port == "443");
  if (!default_port) origin += ":" + url.port;
  return origin;
}

std::string embedded_page_url(std::string_view page) {
  return std::string(kEmbeddedScheme) + "://" + std::string(kEmbeddedHost) + "/" +
         std::string(page);
}

bool is_internal_url(const ParsedUrl& url) {
  if (url.scheme == "data" || url.scheme == "about") return true;
  // The embedded scheme is internal only with its own host. Over http(s), only the listed loopback
  // names count, on any port.
  if (url.scheme == kEmbeddedScheme) return url.host == kEmbeddedHost;
  if (!is_web_scheme(url.scheme)) return false;
  for (std::string_view host : kLoopbackWebHosts)
    if (url.host == host) return true;
  return false;
}

bool is_internal_url(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && is_internal_url(*parsed);
}

NavigationVerdict decide_navigation(std::string_view url, const NavigationRequest& request) {
  auto parsed = parse_url(url);
  if (!parsed) return NavigationVerdict::kIgnore;
  const bool web = is_web_scheme(parsed->scheme);
  switch (request.target) {
    case NavigationTarget::kTopFrame:
      if (is_internal_url(*parsed)) return NavigationVerdict::kLoad;
      return web ? NavigationVerdict::kOpenInBrowser : NavigationVerdict::kIgnore;
    case NavigationTarget::kFrame:
      // A blob: address holds a page's own data: a frame may show it, and a link that downloads
      // it becomes a download, which the download policy decides on.
      if (is_internal_url(*parsed) || web || parsed->scheme == "blob")
        return NavigationVerdict::kLoad;
      return NavigationVerdict::kIgnore;
    // A new window is never made, even for an internal address.
    case NavigationTarget::kNewWindow:
      return web ? NavigationVerdict::kOpenInBrowser : NavigationVerdict::kIgnore;
  }
  // Reached only when target holds a value outside the enumeration.
  return NavigationVerdict::kIgnore;
}

void open_externally(std::string_view url,
                     const std::function<void(const std::string&)>& open_url) {
  auto parsed = parse_url(url);
  // The text itself, not a rebuilt form, goes to open_url, so the browser gets exactly what was
  // judged.
  if (!parsed || !is_web_scheme(parsed->scheme)) return;
  open_url(std::string(url));
}

}  // namespace orivane::app
