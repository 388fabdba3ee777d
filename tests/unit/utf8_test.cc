#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orivane::platform {
namespace {

using namespace std::string_literals;

TEST(Utf8, ValidityFollowsTheWellFormedTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii\0"s, true},
      {"مجلد", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
      {"\xEF\xBB\xBF", true},       // U+FEFF
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong '/' in three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong '/' in four bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},       // lone continuation byte
      {"\xD9", false},       // truncated at the end
      {"\xE2\x81x", false},  // truncated in the middle
      {"\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, IllFormedSequencesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a" + fffd + "b");
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), fffd + fffd + fffd);
  EXPECT_EQ(to_valid_utf8("مجلد\xC3"), "مجلد" + fffd);
  EXPECT_EQ(to_valid_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // Each ill-formed sequence is one mark: a cut-off character, not each of its bytes.
  EXPECT_EQ(to_valid_utf8("\xE2\x82"
                          "A"),
            fffd + "A");
  EXPECT_EQ(to_valid_utf8("\xF0\x9F\x98 \xF0\x9F\x98"), fffd + " " + fffd);
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), fffd + fffd);  // an overlong form starts nothing valid
}

TEST(Utf8, OnlyACharacterCutShortAtTheEndIsDropped) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"ab", "ab"},
      {"a\xD8", "a"},                              // two-byte lead alone
      {"a\xE2\x82", "a"},                          // three-byte sequence missing one
      {"a\xF0\x9F\x98", "a"},                      // four-byte sequence missing one
      {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},  // whole
      {"a\xD8\xA7", "a\xD8\xA7"},
      {"a\xFF", "a\xFF"},          // ill-formed, not cut: left for the caller
      {"a\xE0\x80", "a\xE0\x80"},  // overlong start: could never be completed
      {"\x80\x80\x80\x80\x80", "\x80\x80\x80\x80\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(without_cut_last_character(c.text), c.kept) << c.text;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceButNotTheByteOrderMark) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"/a b\r\n", "/a b"},     {" \t\v\f/a\n", "/a"},
      {"\u00A0/a\u00A0", "/a"}, {"\u3000\u2028/a\u2029\u202F\u205F\u1680\u0085", "/a"},
      {"\u2000\u200A/a", "/a"}, {"\uFEFF/a\n", "\uFEFF/a"},
      {"\u200B/a", "\u200B/a"},  // ZERO WIDTH SPACE lacks the White_Space property
      {" \r\n\u00A0 ", ""},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8, TheFirstLetterDecidesWhetherATextReadsRightToLeft) {
  struct Case {
    std::string text;
    bool right_to_left;
  };
  const Case cases[] = {
      {"يحتاج البرنامج إلى Microsoft Edge WebView2 Runtime", true},
      {"the window could not be created: يحتاج البرنامج", false},
      {"מסמך", true},                           // Hebrew
      {"\n  2. «مجلد القصص»", true},            // digits, punctuation and spaces come first
      {"\u2068C:\\stories\u2069 مجلد", false},  // an isolated path begins with a letter
      {"\u200Fabc", true},                      // an explicit mark
      {"\u200Eمجلد", false},
      {"Éric", false},
      {"\xFF\xFEمجلد", true},  // bytes that are no character are skipped
      {"12:30 — !", false},    // no letter at all
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_right_to_left(c.text), c.right_to_left) << c.text;
}

}  // namespace
}  // namespace orivane::platform
