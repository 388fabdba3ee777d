#include "app/window_settings.h"

#include <gtest/gtest.h>

#include "app/link_policy.h"
#include "orivane/resources.h"

namespace orivane::app {
namespace {

TEST(WindowSettings, TheDefinitionsSizeStateAndPageReachTheWindow) {
  WindowDefinition definition;
  definition.label = "main";
  definition.page = "index.html";
  definition.title = "Orivane";
  definition.width = 1366;
  definition.height = 820;
  definition.min_width = 1100;
  definition.min_height = 650;
  definition.center = false;
  definition.maximized = true;
  definition.visible = false;
  const platform::ui::WindowSettings settings = window_settings(definition, "/data/webview");
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.title, "Orivane");
  EXPECT_EQ(settings.width, 1366);
  EXPECT_EQ(settings.height, 820);
  EXPECT_EQ(settings.min_width, 1100);
  EXPECT_EQ(settings.min_height, 650);
  EXPECT_FALSE(settings.centered);
  EXPECT_TRUE(settings.maximized);
  EXPECT_FALSE(settings.visible);
  EXPECT_EQ(settings.storage_dir, platform::Path("/data/webview"));
  EXPECT_EQ(settings.page_path, "index.html");
  // The window serves the compiled-in status page under the address the link policy and the
  // permission model treat as the window's own, and filters what the link policy keeps out.
  EXPECT_EQ(settings.page_html, resources::kStatusPageHtml);
  EXPECT_FALSE(settings.icon_png.empty());
  EXPECT_TRUE(is_internal_url(std::string(settings.embedded_scheme) + "://" +
                              settings.embedded_host + "/" + settings.page_path));
  EXPECT_EQ(settings.top_frame_filter_rules, top_frame_filter_rules());
}

TEST(WindowSettings, StorageLivesInTheAppDataFolderElseInTheTemporaryFolder) {
  EXPECT_EQ(webview_storage_dir(platform::Path("/home/u/.config/com.orivane.app"), "/tmp",
                                "com.orivane.app"),
            platform::Path("/home/u/.config/com.orivane.app/webview"));
  EXPECT_EQ(webview_storage_dir(Error{"unknown path"}, "/tmp", "com.orivane.app"),
            platform::Path("/tmp/com.orivane.app/webview"));
}

TEST(WindowSettings, EachDownloadStartKeepsItsMeaning) {
  using Kind = platform::ui::DownloadStartInfo::Kind;
  EXPECT_EQ(download_start(Kind::kTopFrameResponse), DownloadStart::kTopFrameResponse);
  EXPECT_EQ(download_start(Kind::kSubFrameResponse), DownloadStart::kSubFrameResponse);
  EXPECT_EQ(download_start(Kind::kLink), DownloadStart::kLink);
}

}  // namespace
}  // namespace orivane::app
