#include "app/link_policy.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ascii.h"

namespace orivane::app {
namespace {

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

  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;

  ParsedUrl url;
  url.scheme = platform::ascii_lowercase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const bool web = is_web_scheme(url.scheme);
  auto is_slash = [web](char c) { return c == '/' || (web && c == '\\'); };

  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    url.path = std::string(rest.substr(end));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    std::string_view host = authority;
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

namespace {

// A host as a regular expression of the content-blocker language: letters, digits and '-' as
// they are, everything else escaped.
std::string host_expression(std::string_view host) {
  std::string out;
  for (char c : host) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!plain) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string top_frame_filter_rules() {
  const nlohmann::ordered_json trigger = {{"resource-type", {"document"}},
                                          {"load-context", {"top-frame"}}};
  auto rule = [&](std::string url_filter, const char* action) {
    nlohmann::ordered_json with_filter = {{"url-filter", std::move(url_filter)}};
    with_filter.update(trigger);
    return nlohmann::ordered_json{{"trigger", with_filter}, {"action", {{"type", action}}}};
  };
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  rules.push_back(rule("^https?://", "block"));
  // The rule language has no alternation, hence one exemption per host. User information holds
  // no slash, backslash, '?', '#' or '@' (each of them ends it, or it was no user information),
  // and after the host only a port may come before the path.
  for (std::string_view host : kLoopbackWebHosts) {
    // Only a host that the parser reads back as itself can be pinned this way.
    auto parsed = parse_url("http://" + std::string(host) + "/");
    if (!parsed || parsed->host != host || !parsed->port.empty()) continue;
    rules.push_back(rule(R"(^https?://([^/\\?#@]*@)?)" + host_expression(parsed->host) +
                             R"((:[0-9]+)?[/\\?#])",
                         "ignore-previous-rules"));
  }
  return rules.dump();
}

void open_externally(std::string_view url,
                     const std::function<void(const std::string&)>& open_url) {
  auto parsed = parse_url(url);
  if (!parsed || !is_web_scheme(parsed->scheme)) return;
  open_url(std::string(url));
}

}  // namespace orivane::app
