#include "app/scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "stories/messages.h"

namespace orivane::app {
namespace {

using namespace std::string_literals;

struct EncodeCase {
  std::string text;
  std::string literal;
};

TEST(JsonStringLiteral, EncodesEveryCharacterClass) {
  const EncodeCase cases[] = {
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0\x01\x0b\x0e\x1a\x1f"s, R"("\u0000\u0001\u000b\u000e\u001a\u001f")"},
      {"\x7f /'", "\"\x7f /'\""},  // DEL, the solidus and the apostrophe stay as they are
      {"مجلد 😀\u2066", "\"مجلد 😀\u2066\""},
      {"</script><b>x</b>", R"("</script><b>x</b>")"},
      {"C:\\Users\\ali\r\n", R"("C:\\Users\\ali\r\n")"},
      // Ill-formed UTF-8 would make the webview drop the whole script, leaving the page on its
      // first text; each bad byte is shown as U+FFFD instead.
      {"/x/\xFF\xC3\"\xED\xA0\x80", "\"/x/\uFFFD\uFFFD\\\"\uFFFD\uFFFD\uFFFD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string_literal(c.text), c.literal) << c.literal;
  }
}

TEST(ShowErrorScripts, SetsTheMessageAsTextInTheErrorClass) {
  EXPECT_EQ(show_error_scripts("a \"b\"\n"),
            std::vector<std::string>{"var m=document.getElementById('msg');m.className='bad';"
                                     "m.textContent=\"a \\\"b\\\"\\n\";"});
}

TEST(ShowErrorScripts, ShowsTheFolderButtonOnlyForTheMissingFolderPrefixAtTheStart) {
  const std::string prefix(stories::kMissingFolderPrefix);
  ASSERT_EQ(prefix.size(), 39u);
  const std::string show_button = "document.getElementById('pick').hidden=false;";
  struct Case {
    std::string message;
    bool button;
  };
  const Case cases[] = {
      {prefix, true},
      {stories::missing_folder_message("/media/usb/stories"), true},
      {prefix.substr(0, 38), false},  // the trailing space missing
      {"x" + prefix, false},
      {"تعذّر إنشاء مجلد القصص /x: boom", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto scripts = show_error_scripts(c.message);
    ASSERT_EQ(scripts.size(), c.button ? 2u : 1u) << c.message;
    if (c.button) {
      EXPECT_EQ(scripts[1], show_button);
    }
  }
}

}  // namespace
}  // namespace orivane::app
