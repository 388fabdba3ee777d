// The page's event listeners: their bounds, and that they go with the document.
#include "page_api/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page_api/messages.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;

class PageEventsTest : public ::testing::Test {
 protected:
  std::vector<std::string> scripts_;
  PageEvents events_{[this](std::string script) { scripts_.push_back(std::move(script)); }};
};

TEST_F(PageEventsTest, APageHoldsAtMostAThousandListeners) {
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < PageEvents::kMaxListeners; ++i) {
    auto id = events_.listen("tick", false);
    ASSERT_TRUE(id) << i;
    ids.push_back(*id);
  }
  auto refused = events_.listen("tick", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kTooManyListenersMessage);
  // Unlistening makes room again.
  events_.unlisten(ids.front());
  EXPECT_TRUE(events_.listen("tick", true));
}

TEST_F(PageEventsTest, ANewDocumentStartsWithNoListenersAndNewIds) {
  auto before = events_.listen("tlx-update", false);
  ASSERT_TRUE(before);
  for (std::size_t i = 1; i < PageEvents::kMaxListeners; ++i) ASSERT_TRUE(events_.listen("x", false));
  events_.page_changed();
  EXPECT_EQ(events_.listener_count(), 0u);
  // The old document's listener hears nothing more: nothing is sent at all.
  EXPECT_TRUE(events_.emit("tlx-update", nullptr));
  EXPECT_TRUE(scripts_.empty());
  // The new document gets its full share, under ids the old one never had.
  auto after = events_.listen("tlx-update", false);
  ASSERT_TRUE(after);
  EXPECT_GT(*after, *before + PageEvents::kMaxListeners - 1);
  for (std::size_t i = 1; i < PageEvents::kMaxListeners; ++i) ASSERT_TRUE(events_.listen("x", false));
}

TEST_F(PageEventsTest, PayloadsAreBoundedAt64KiBOfJson) {
  ASSERT_TRUE(events_.listen("big", false));
  // A JSON string of exactly the bound, quotes included, and one byte more.
  const std::string fits(PageEvents::kMaxPayloadBytes - 2, 'x');
  EXPECT_TRUE(events_.emit("big", fits));
  auto refused = events_.emit("big", fits + "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kPayloadTooLargeMessage);
  EXPECT_EQ(scripts_.size(), 1u);
}

// The bound counts the payload's UTF-8 bytes, not its characters nor the escaped text the
// delivery script carries (six characters for each Arabic letter): 20,000 Arabic letters are
// 40,000 bytes and pass whole, though their delivery is three times the bound; a string of
// Arabic letters passes up to exactly 65,536 bytes with its quotes, and not one letter more.
TEST_F(PageEventsTest, ThePayloadBoundCountsUtf8BytesNotTheEscapedDelivery) {
  const auto arabic = [](std::size_t letters) {
    std::string text;
    for (std::size_t i = 0; i < letters; ++i) text += "ع";
    return text;
  };
  ASSERT_TRUE(events_.listen("story-saved", false));
  const std::string story = arabic(20'000);
  ASSERT_EQ(story.size(), 40'000u);
  ASSERT_TRUE(events_.emit_from_page("story-saved", json{{"text", story}}));
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_GT(scripts_[0].size(), 120'000u);
  // The delivery is ASCII, and its payload reads back as the letters sent.
  EXPECT_TRUE(std::all_of(scripts_[0].begin(), scripts_[0].end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  const std::string escaped_letter = "\\u0639";
  const auto from = scripts_[0].find(escaped_letter);
  ASSERT_NE(from, std::string::npos);
  const auto to = scripts_[0].find('"', from);
  EXPECT_EQ(json::parse("\"" + scripts_[0].substr(from, to - from) + "\""), json(story));

  const std::size_t most = (PageEvents::kMaxPayloadBytes - 2) / 2;  // letters, with the quotes
  EXPECT_TRUE(events_.emit_from_page("story-saved", arabic(most)));
  auto refused = events_.emit_from_page("story-saved", arabic(most + 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "event payload too large: at most 65536 bytes of JSON");
  EXPECT_EQ(scripts_.size(), 2u);
}

// The shell's own events reach the page's listeners only from the shell: a page's emit of one is
// refused and reaches nobody, so that "delete-all-stories" chosen in a menu, or an update said
// to be ready, is always the shell's word.
TEST_F(PageEventsTest, APageCannotEmitTheShellsOwnEvents) {
  for (const char* shell_event :
       {"tlx-update", "tlx-update-progress", "tlx-anything", "menu-item", "tray-icon-click"}) {
    ASSERT_TRUE(events_.listen(shell_event, false));
    auto refused = events_.emit_from_page(shell_event, json{{"menu", 1}, {"id", "x"}});
    ASSERT_FALSE(refused) << shell_event;
    EXPECT_EQ(refused.error().message, "the event \"" + std::string(shell_event) +
                                           "\" is sent by the shell alone: a page cannot emit it");
    EXPECT_TRUE(is_shell_event(shell_event)) << shell_event;
  }
  EXPECT_TRUE(scripts_.empty());
  // The shell's own sending of them still reaches the listeners.
  EXPECT_TRUE(events_.emit("menu-item", json{{"menu", 1}, {"id", "x"}}));
  EXPECT_EQ(scripts_.size(), 1u);
  // Names that only resemble them are the page's to use.
  for (const char* page_event : {"menu-items", "my-menu-item", "TLX-update", "tlx", "tray-icon"}) {
    EXPECT_FALSE(is_shell_event(page_event)) << page_event;
    ASSERT_TRUE(events_.listen(page_event, false));
    EXPECT_TRUE(events_.emit_from_page(page_event, nullptr)) << page_event;
  }
  EXPECT_EQ(scripts_.size(), 6u);
}

TEST_F(PageEventsTest, EventNamesAreShortWordsOfSafeCharacters) {
  for (const char* good : {"tlx-update", "story:saved", "a/b.c_d", "X9"})
    EXPECT_TRUE(is_event_name(good)) << good;
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a b"),
                                std::string("a\"b"), std::string("ب"), std::string("a\nb")})
    EXPECT_FALSE(is_event_name(bad)) << bad;
  auto refused = events_.listen("a b", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, invalid_event_name_message("a b"));
}

}  // namespace
}  // namespace orivane::page_api
