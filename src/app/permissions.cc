/*
 * Decides which pages may call which commands from grants built once out of the application
 * description. The constructor resolves each capability's permission identifiers into allow and
 * deny sets. allows then walks each grant naming the window whose local flag or URL patterns cover
 * the page. A covering deny wins at once; otherwise one covering allow suffices.
 */
#include "app/permissions.h"

#include <algorithm>

namespace orivane::app {
namespace {

// Glob with '*' as the only wildcard.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching that backtracks to the last '*'. For pattern "/a*b" and text "/axb", '*' first
  // takes nothing; 'x' then fails against 'b', so the match retries with '*' covering "x".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_embedded_content(const ParsedUrl& page) {
  return page.scheme == kEmbeddedScheme && page.host == kEmbeddedHost;
}

// The port a page is served on, as the text of a decimal number; empty when unknown.
std::string effective_port(const ParsedUrl& page) {
  if (!page.port.empty()) return page.port;
  if (page.scheme == "http") return "80";
  if (page.scheme == "https") return "443";
  return "";
}

}  // namespace

bool matches_url_pattern(std::string_view pattern, const ParsedUrl& page,
                         std::optional<std::uint16_t> studio_port) {
  auto parsed = parse_url(pattern);
  // A pattern without a host, such as one with no "//", matches nothing.
  if (!parsed || parsed->host.empty()) return false;
  if (parsed->scheme != page.scheme || parsed->host != page.host) return false;
  const std::string port = effective_port(page);
  if (parsed->port == "*") {
    if (!studio_port || port != std::to_string(*studio_port)) return false;
  } else if (effective_port(*parsed) != port) {
    return false;
  }
  // An empty path counts as "/" on both sides.
  std::string_view path = page.path.empty() ? std::string_view("/") : page.path;
  return glob_matches(parsed->path.empty() ? "/" : parsed->path, path);
}

PermissionModel::PermissionModel(const AppDescription& description) {
  for (const auto& capability : description.capabilities) {
    Grant grant;
    grant.windows = capability.windows;
    grant.local = capability.local;
    grant.remote_urls = capability.remote_urls;
    for (const auto& id : capability.permissions) {
      for (const auto& entry : description.permissions) {
        if (entry.identifier != id) continue;
        grant.allowed.insert(entry.allow.begin(), entry.allow.end());
        grant.denied.insert(entry.deny.begin(), entry.deny.end());
      }
    }
    grants_.push_back(std::move(grant));
  }
}

bool PermissionModel::allows(std::string_view window_label, const ParsedUrl& page,
                             std::string_view command,
                             std::optional<std::uint16_t> studio_port) const {
  bool allowed = false;
  for (const auto& grant : grants_) {
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) == grant.windows.end())
      continue;
    bool covers = grant.local && is_embedded_content(page);
    for (const auto& pattern : grant.remote_urls)
      covers = covers || matches_url_pattern(pattern, page, studio_port);
    if (!covers) continue;
    // The deny check runs before the allow check, so a deny in any covering grant overrides allows
    // from earlier or later grants.
    if (grant.denied.contains(command)) return false;
    allowed = allowed || grant.allowed.contains(command);
  }
  return allowed;
}

}  // namespace orivane::app
