// The GTK host's content filter against the link policy: the rules WebKit compiles must stop
// exactly the top-frame http(s) loads that app::decide_navigation sends to the browser.
#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/link_policy.h"
#include "platform/ui/gtk/link_filter_gtk.h"

namespace orivane::platform::ui {
namespace {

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

struct UrlCase {
  const char* url;
  bool loads;  // the link policy loads it in the top frame
};

// Top-frame http(s) addresses: the filter must let through exactly those the policy keeps in the
// window. The webview hands the filter its own writing of a URL (backslashes turned into
// slashes, a path always present, host in lower case); the hostile raw forms are here too, so
// that the rules hold whichever form reaches them.
TEST(LinkFilter, LetsThroughOnlyWhatTheTopFrameLoads) {
  const std::string rules = top_frame_filter_rules(std::vector<std::string>(
      std::begin(app::kLoopbackWebHosts), std::end(app::kLoopbackWebHosts)));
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
    EXPECT_EQ(blocked_by_rules(rules, c.url), !c.loads) << c.url;
    EXPECT_EQ(app::decide_navigation(c.url, {}) == app::NavigationVerdict::kLoad, c.loads) << c.url;
  }
}

TEST(LinkFilter, AHostThatCannotBePinnedStaysBlocked) {
  const std::string rules = top_frame_filter_rules({"127.0.0.1", "Bad[host]", ""});
  EXPECT_FALSE(blocked_by_rules(rules, "http://127.0.0.1/"));
  EXPECT_TRUE(blocked_by_rules(rules, "http://bad[host]/"));
  EXPECT_TRUE(blocked_by_rules(rules, "http:///x"));
}

}  // namespace
}  // namespace orivane::platform::ui
