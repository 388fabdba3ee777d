#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/link_policy.h"

namespace orivane::app {
namespace {

struct UrlCase {
  const char* url;
  bool internal;
};

class LinkPolicy : public ::testing::TestWithParam<UrlCase> {};

TEST_P(LinkPolicy, DecidesWhetherTheWindowMayLoadIt) {
  EXPECT_EQ(is_internal_url(std::string_view(GetParam().url)), GetParam().internal)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, LinkPolicy,
    ::testing::Values(UrlCase{"data:text/html,<p>x</p>", true}, UrlCase{"about:blank", true},
                      UrlCase{"orivane://app/index.html", true},
                      UrlCase{"http://127.0.0.1:8765/studio.html?v=0.2.6&t=ab", true},
                      UrlCase{"https://127.0.0.1/", true}, UrlCase{"http://localhost:3000/x", true},
                      UrlCase{"HTTP://LOCALHOST/", true},
                      // "app" is an ordinary host name over http(s); only the embedded scheme
                      // serves the status page under it.
                      UrlCase{"http://app/index.html", false}, UrlCase{"https://APP/", false},
                      UrlCase{"orivane://elsewhere/index.html", false},
                      // Near misses that must leave the window.
                      UrlCase{"http://[::1]:8765/studio.html", false},
                      UrlCase{"http://127.0.0.2/", false},
                      UrlCase{"http://127.0.0.1.evil.example/", false},
                      UrlCase{"http://localhost.evil.example/", false},
                      UrlCase{"http://127.0.0.1@evil.example/", false},
                      UrlCase{"http://evil.example\\@127.0.0.1/", false},
                      UrlCase{"http://evil.example/?host=127.0.0.1", false},
                      UrlCase{"https://example.com/", false}, UrlCase{"file:///etc/passwd", false},
                      UrlCase{"mailto:someone@example.com", false},
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"ws://127.0.0.1:8765/", false},
                      UrlCase{"not a url", false}, UrlCase{"", false}));

// The webview's reading of the content-filter rules: in order, a rule whose url-filter matches
// (case-insensitively, the language's default) blocks the load or lifts every earlier block.
bool blocked_by_rules(const std::string& rules_text, const std::string& url) {
  auto rules = nlohmann::json::parse(rules_text);
  bool blocked = false;
  for (const auto& rule : rules) {
    const auto& trigger = rule.at("trigger");
    EXPECT_EQ(trigger.at("resource-type"), nlohmann::json({"document"}));
    EXPECT_EQ(trigger.at("load-context"), nlohmann::json({"top-frame"}));
    EXPECT_FALSE(trigger.contains("url-filter-is-case-sensitive"));
    std::regex filter(trigger.at("url-filter").get<std::string>(),
                      std::regex::ECMAScript | std::regex::icase);
    if (!std::regex_search(url, filter)) continue;
    const std::string action = rule.at("action").at("type");
    if (action == "block") blocked = true;
    if (action == "ignore-previous-rules") blocked = false;
  }
  return blocked;
}

// Top-frame http(s) addresses: the filter must let through exactly those the policy keeps in the
// window. The webview hands the filter its own writing of a URL (backslashes turned into
// slashes, a path always present, host in lower case); the hostile raw forms are here too, so
// that the rules hold whichever form reaches them.
TEST(LinkPolicy, TheTopFrameFilterLetsThroughOnlyInternalHosts) {
  const std::string rules = top_frame_filter_rules();
  for (const UrlCase& c : {
           UrlCase{"http://127.0.0.1:8765/studio.html?v=0.2.6&t=ab", true},
           UrlCase{"http://127.0.0.1/", true},
           UrlCase{"https://localhost:3000/x", true},
           UrlCase{"HTTP://LOCALHOST:8765/", true},
           UrlCase{"http://user:secret@127.0.0.1:8765/", true},
           UrlCase{"http://127.0.0.1\\@outside.example/", true},  // the host is 127.0.0.1
           UrlCase{"http://127.0.0.1/@outside.example/", true},
           UrlCase{"http://127.0.0.1?@outside.example/", true},
           // User information that names an internal host: the host is what follows the '@'.
           UrlCase{"http://127.0.0.1:1@outside.example/", false},
           UrlCase{"http://127.0.0.1@outside.example/", false},
           UrlCase{"http://localhost:80@outside.example/x", false},
           UrlCase{"http://127.0.0.1:8765@127.0.0.2:8765/other.html", false},
           UrlCase{"http://127.0.0.1:8765:1@outside.example/", false},
           // An internal host after a character that ends the authority is in the path.
           UrlCase{"http://outside.example\\@127.0.0.1/", false},
           UrlCase{"http://outside.example/@127.0.0.1/", false},
           UrlCase{"http://outside.example?@127.0.0.1/", false},
           UrlCase{"http://outside.example#@127.0.0.1/", false},
           // Longer names and trailing dots.
           UrlCase{"http://127.0.0.1.outside.example/", false},
           UrlCase{"http://LOCALHOST.outside.example/", false},
           UrlCase{"http://localhost./", false},
           UrlCase{"http://127.0.0.10/", false},
           UrlCase{"http://127.0.0.2:8765/", false},
           UrlCase{"http://xlocalhost/", false},
           // IPv6 loopback and the bare embedded host name.
           UrlCase{"http://[::1]:8765/", false},
           UrlCase{"http://[::ffff:127.0.0.1]/", false},
           UrlCase{"http://app/index.html", false},
           UrlCase{"https://example.com/?next=http://127.0.0.1/", false},
       }) {
    EXPECT_EQ(blocked_by_rules(rules, c.url), !c.internal) << c.url;
    EXPECT_EQ(is_internal_url(std::string_view(c.url)), c.internal) << c.url;
  }
}

TEST(LinkPolicy, OpensOnlyWebAddressesExternally) {
  std::vector<std::string> opened;
  auto record = [&](const std::string& url) { opened.push_back(url); };
  for (const char* url : {"https://example.com/a?b#c", "http://[::1]:1/", "mailto:x@example.com",
                          "file:///etc/passwd", "javascript:alert(1)", "orivane://app/x",
                          "tlx-custom:thing", "no scheme"})
    open_externally(url, record);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b#c", "http://[::1]:1/"}));
}

TEST(LinkPolicy, OriginsReadLikeThePagesOwn) {
  struct Case {
    const char* url;
    const char* origin;
  };
  for (const Case& c : {Case{"http://127.0.0.1:8765/studio.html?t=1", "http://127.0.0.1:8765"},
                        Case{"http://Example.COM:80/", "http://example.com"},
                        Case{"https://example.com:443/x", "https://example.com"},
                        Case{"https://example.com:8443/x", "https://example.com:8443"},
                        Case{"orivane://app/index.html", "orivane://app"},
                        Case{"http://[::1]:9/", "http://[::1]:9"}}) {
    auto parsed = parse_url(c.url);
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(origin_of(*parsed), c.origin) << c.url;
  }
}

TEST(LinkPolicy, TheEmbeddedPageAddressIsInternal) {
  EXPECT_EQ(embedded_page_url("index.html"), "orivane://app/index.html");
  EXPECT_TRUE(is_internal_url(std::string_view(embedded_page_url("index.html"))));
}

}  // namespace
}  // namespace orivane::app
