// The record of a page's frame navigations that a window host keeps to tell a frame's download
// from the page's own.
#include "platform/frame_navigations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orivane::platform {
namespace {

TEST(FrameNavigations, KnowsEachAddressOfTheDocumentsFramesUntilANewDocument) {
  FrameNavigations record;
  record.remember("http://127.0.0.1:4567/export?id=1");
  for (int i = 0; i < 10'000; ++i) record.remember("http://127.0.0.1:4567/f?n=" + std::to_string(i));
  EXPECT_TRUE(record.counts_as_frames("http://127.0.0.1:4567/export?id=1"));
  EXPECT_FALSE(record.counts_as_frames("http://127.0.0.1:4567/export?id=2"));
  EXPECT_FALSE(record.over_budget());

  record.new_document();
  EXPECT_FALSE(record.counts_as_frames("http://127.0.0.1:4567/export?id=1"));
  EXPECT_EQ(record.bytes(), 0u);
}

TEST(FrameNavigations, AnAddressAgainCostsNothing) {
  FrameNavigations record;
  const std::string url(1000, 'a');
  for (int i = 0; i < 100'000; ++i) record.remember(url);
  EXPECT_EQ(record.bytes(), url.size() + FrameNavigations::kEntryBytes);
  EXPECT_FALSE(record.over_budget());
}

// Past its budget the record cannot tell whose a download is: every one counts as a frame's, and
// it keeps nothing more, until the next document.
TEST(FrameNavigations, PastItsBudgetEveryDownloadIsAFramesUntilANewDocument) {
  struct Case {
    const char* name;
    std::size_t url_bytes;  // each address a frame goes to, all different
  };
  for (const Case& c : {Case{"short addresses", 20}, Case{"long addresses", 70'000},
                        Case{"one address above the budget", 2 * 1024 * 1024}}) {
    SCOPED_TRACE(c.name);
    FrameNavigations record;
    int navigations = 0;
    while (!record.over_budget() && navigations < 1'000'000) {
      std::string url = std::to_string(navigations++);
      url.resize(std::max(c.url_bytes, url.size()), 'x');
      record.remember(url);
      EXPECT_LE(record.bytes(), FrameNavigations::kBudgetBytes);
    }
    ASSERT_TRUE(record.over_budget());
    EXPECT_TRUE(record.counts_as_frames("http://127.0.0.1:4567/export/story.zip"));
    EXPECT_EQ(record.bytes(), 0u);
    record.remember("http://127.0.0.1:4567/frame.html");
    EXPECT_TRUE(record.over_budget());

    record.new_document();
    EXPECT_FALSE(record.over_budget());
    EXPECT_FALSE(record.counts_as_frames("http://127.0.0.1:4567/export/story.zip"));
  }
}

}  // namespace
}  // namespace orivane::platform
