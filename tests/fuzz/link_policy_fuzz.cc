// The URL parser of the link policy against a second, independent reading of the same text as a
// browser reads it (the WHATWG URL rules, as far as they decide the host). An http(s) URL that
// the policy calls internal must be one that the browser, too, would load from 127.0.0.1 or
// localhost; an internal URL of the embedded scheme must name the embedded host; any other
// internal URL must be of a scheme that names no host at all (data, about).
#include <cctype>
#include <optional>
#include <string>

#include "app/link_policy.h"
#include "fuzz/fuzz_check.h"

using namespace orivane;

namespace {

struct BrowserReading {
  std::string scheme;
  std::optional<std::string> host;  // for http, https and the embedded scheme only
};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<BrowserReading> read_as_browser(std::string_view input) {
  // Leading and trailing C0 controls and spaces are stripped; tabs and line breaks anywhere are
  // removed.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  BrowserReading reading;
  std::size_t at = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) ||
                              text[at] == '+' || text[at] == '-' || text[at] == '.'))
    reading.scheme += lower_ascii(text[at++]);
  if (at == text.size() || text[at] != ':') return std::nullopt;
  ++at;
  if (reading.scheme == app::kEmbeddedScheme) {
    // Not a special scheme: the host follows exactly two slashes and ends at "/", "?" or "#";
    // it is opaque, kept as written.
    if (text.compare(at, 2, "//") != 0) return reading;
    at += 2;
    std::string authority = text.substr(at, text.find_first_of("/?#", at) - at);
    if (const auto last_at = authority.rfind('@'); last_at != std::string::npos)
      authority.erase(0, last_at + 1);
    reading.host = authority.substr(0, authority.find(':'));
    return reading;
  }
  if (reading.scheme != "http" && reading.scheme != "https") return reading;

  // Special schemes: any run of slashes and backslashes comes before the authority, which ends
  // at the next slash, backslash, "?" or "#".
  while (at < text.size() && (text[at] == '/' || text[at] == '\\')) ++at;
  std::size_t end = at;
  while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != '?' &&
         text[end] != '#')
    ++end;
  std::string authority = text.substr(at, end - at);
  // Everything up to the last "@" is user information.
  if (const auto last_at = authority.rfind('@'); last_at != std::string::npos)
    authority.erase(0, last_at + 1);
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  // Host text is percent-decoded and lower-cased before anything else looks at it.
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '%' && i + 2 < host.size() && std::isxdigit(static_cast<unsigned char>(host[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(host[i + 2]))) {
      decoded += static_cast<char>(std::stoi(host.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += host[i];
    }
  }
  for (char& c : decoded) c = lower_ascii(c);
  reading.host = decoded;
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (const auto parsed = app::parse_url(text)) (void)app::origin_of(*parsed);
  if (!app::is_internal_url(text)) return 0;

  const auto browser = read_as_browser(text);
  FUZZ_CHECK(browser);
  if (browser->scheme == "http" || browser->scheme == "https") {
    FUZZ_CHECK(*browser->host == "127.0.0.1" || *browser->host == "localhost");
  } else if (browser->scheme == app::kEmbeddedScheme) {
    // The policy lower-cases this host and the browser does not; the embedded page's handler
    // answers its one exact address only, so "APP" loads nothing either way.
    FUZZ_CHECK(browser->host);
    std::string host = *browser->host;
    for (char& c : host) c = lower_ascii(c);
    FUZZ_CHECK(host == app::kEmbeddedHost);
  } else {
    FUZZ_CHECK(browser->scheme == "data" || browser->scheme == "about");
  }
  return 0;
}
