#include "app/window_settings.h"

#include <gtest/gtest.h>

#include "app/link_policy.h"
#include "orivane/resources.h"

namespace orivane::app {
namespace {

// What the window is given must agree with the policies that judge its pages: the status page's
// address is one the link policy keeps in the window and the permission model treats as the
// window's own, and every host the top frame may load is one the link policy loads there.
TEST(WindowSettings, TheStatusPageAndTheTopFrameHostsAgreeWithTheLinkPolicy) {
  const AppDescription description = *load_app_description();
  const platform::ui::WindowSettings settings =
      window_settings(description.windows.front(), "/data/webview");
  EXPECT_EQ(settings.page_url, "orivane://app/index.html");
  EXPECT_EQ(decide_navigation(settings.page_url, {}), NavigationVerdict::kLoad);
  EXPECT_TRUE(settings.page_url.starts_with(settings.embedded_scheme + "://"));
  EXPECT_EQ(settings.page_html, resources::kStatusPageHtml);
  ASSERT_FALSE(settings.top_frame_web_hosts.empty());
  for (const std::string& host : settings.top_frame_web_hosts) {
    EXPECT_EQ(decide_navigation("http://" + host + ":1/x", {}), NavigationVerdict::kLoad) << host;
    EXPECT_EQ(decide_navigation("http://" + host + ".example.invalid/", {}),
              NavigationVerdict::kOpenInBrowser)
        << host;
  }
}

TEST(WindowSettings, StorageLivesInTheAppDataFolderElseInTheTemporaryFolder) {
  EXPECT_EQ(webview_storage_dir(platform::Path("/home/u/.config/com.orivane.app"), "/tmp",
                                "com.orivane.app"),
            platform::Path("/home/u/.config/com.orivane.app/webview"));
  EXPECT_EQ(webview_storage_dir(Error{"unknown path"}, "/tmp", "com.orivane.app"),
            platform::Path("/tmp/com.orivane.app/webview"));
}

}  // namespace
}  // namespace orivane::app
