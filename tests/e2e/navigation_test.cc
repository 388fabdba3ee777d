// The link policy's table (tests/support/navigation_cases.h) through the real program in a real
// WebKitGTK window: each case is started from the studio's page as a page starts it, and what the
// window did is read back: the page it shows, the document of the frame, what the user's browser
// was handed, and what the outside host was asked for.
//
// One program runs every case of one kind (top frame, frame, new window): before each case the
// window goes back to a fresh document of the studio, so that a case sees nothing of the one
// before it but the browser's list, which only grows and is read from where it stood.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/navigation_cases.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

using nlohmann::json;

// Something the window does hand over, so that anything it handed over before shows first.
constexpr char kSentinel[] = "https://example.invalid/sentinel";

std::string script_text(const std::string& text) { return json(text).dump(); }

// The studio's page, loaded anew at `studio_url` (the address it was first shown at). A document
// of the studio shown now is marked first, so that only the new one is taken for it.
void back_to_the_studio(ShellInstall& shell, const std::string& studio_url) {
  const json page = shell.wait_for_page([](const json&) { return true; });
  if (on_studio(page)) {
    shell.drive("window.orivaneProbe.leaving = true");
    shell.wait_for_page([](const json& p) { return member(probe(p), "leaving") == json(true); });
  }
  shell.drive("location.href = " + script_text(studio_url));
  shell.wait_for_page([&](const json& p) {
    return on_studio(p) && text(p, "url") == studio_url && member(probe(p), "leaving").is_null();
  });
}

// Asks for `c` from the studio shown at `studio_url` (port `port`) and checks what the window did.
// `outside_requests` is the outside host's record of what it was asked for.
void check_case(ShellInstall& shell, const NavigationCase& c, const std::string& studio_url,
                const std::string& port, const std::filesystem::path& outside_requests) {
  const std::string url = with_port(c.url, port);
  // A redirect hop is reached through a redirect of the studio's own origin.
  const std::string asked = c.redirect ? "http://127.0.0.1:" + port + "/redirect?to=" + url : url;
  std::vector<std::string> opened = shell.opened_urls();
  shell.drive("window.orivaneProbe.marker = 'still here'");

  switch (c.target) {
    case NavigationTarget::kTopFrame:
      shell.drive("location.href = " + script_text(asked));
      break;
    case NavigationTarget::kFrame:
      shell.drive("addFrame(" + script_text(asked) +
                  "); setInterval(() => { "
                  "window.orivaneProbe.frameAt = frameAddress(); }, 50)");
      break;
    case NavigationTarget::kNewWindow:
      if (c.user_gesture) {
        shell.drive("openOnKey(" + script_text(asked) + ")");
        shell.wait_for_page(
            [](const json& p) { return member(probe(p), "keyReady") == json(true); });
        shell.press_key("Return");
      } else {
        shell.drive("window.open(" + script_text(asked) + ")");
      }
      break;
  }

  if (c.target == NavigationTarget::kTopFrame && c.verdict == NavigationVerdict::kLoad) {
    const json page = shell.wait_for_page([&](const json& p) { return text(p, "url") == url; });
    EXPECT_EQ(text(page, "url"), url);
    EXPECT_EQ(shell.opened_urls(), opened);
    return;
  }
  if (c.verdict == NavigationVerdict::kOpenInBrowser) {
    opened.push_back(url);
  } else {
    shell.drive(std::string("window.open('") + kSentinel + "')");
    opened.push_back(kSentinel);
  }
  EXPECT_EQ(shell.wait_for_opened_urls(opened.size()), opened);
  if (c.target == NavigationTarget::kFrame) {
    // A frame of the studio's origin can be read; any other document is elsewhere. A frame that
    // loads nothing keeps its first, empty document, or (sent from a web page to a file:
    // address) is given an empty one of an origin of its own by the webview itself.
    const bool readable = url.starts_with("http://127.0.0.1:" + port + "/");
    auto as_expected = [&](const std::string& at) {
      if (c.verdict == NavigationVerdict::kIgnore)
        return at == "about:blank" || (url.starts_with("file:") && at == "elsewhere");
      return at == (readable ? url : "elsewhere");
    };
    const json page =
        shell.wait_for_page([&](const json& p) { return as_expected(text(probe(p), "frameAt")); });
    EXPECT_TRUE(as_expected(text(probe(page), "frameAt"))) << text(probe(page), "frameAt");
  }
  // The studio is still the page shown, the same document (the probe may report a moment late).
  const json page =
      shell.wait_for_page([](const json& p) { return text(probe(p), "marker") == "still here"; });
  EXPECT_EQ(text(page, "url"), studio_url);
  EXPECT_EQ(text(probe(page), "marker"), "still here");
  // A top-frame address handed to the browser is never asked for by the window itself.
  if (c.target == NavigationTarget::kTopFrame) {
    EXPECT_EQ(read_lines(outside_requests), std::vector<std::string>{});
  }
}

struct Kind {
  const char* name;
  NavigationTarget target;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class Navigation : public ::testing::TestWithParam<Kind> {};

TEST_P(Navigation, FollowsTheLinkPolicy) {
  TempDir requests;
  const auto outside_requests = requests.path() / "outside-requests";
  ShellInstall shell({.environment = {"E2E_OUTSIDE_REQUESTS=" + outside_requests.string()}});
  shell.start();
  const json page = shell.wait_for_page(on_studio);
  const std::string studio_url = text(page, "url");
  const std::string port = text(probe(page), "host").substr(std::string("127.0.0.1:").size());

  int checked = 0;
  for (const NavigationCase& c : navigation_cases()) {
    if (c.target != GetParam().target) continue;
    SCOPED_TRACE(c.name);
    back_to_the_studio(shell, studio_url);
    check_case(shell, c, studio_url, port, outside_requests);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "the table has no case of this kind";
}

INSTANTIATE_TEST_SUITE_P(Cases, Navigation,
                         ::testing::Values(Kind{"TopFrame", NavigationTarget::kTopFrame},
                                           Kind{"Frame", NavigationTarget::kFrame},
                                           Kind{"NewWindow", NavigationTarget::kNewWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orivane::testing
