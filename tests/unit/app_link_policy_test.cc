#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/link_policy.h"
#include "support/navigation_cases.h"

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

class Navigation : public ::testing::TestWithParam<testing::NavigationCase> {};

TEST_P(Navigation, IsDecidedByTheAddressAndWhereItWouldShow) {
  const testing::NavigationCase& c = GetParam();
  EXPECT_EQ(decide_navigation(testing::with_port(c.url, "8765"),
                              NavigationRequest{c.target, c.redirect, c.user_gesture}),
            c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, Navigation, ::testing::ValuesIn(testing::navigation_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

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
