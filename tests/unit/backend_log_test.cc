/*
 * Tests that the backend log's tail is its last twelve lines. last_lines trims the final line end,
 * and drops a carriage return only when it comes before a line feed. log_tail_of_end drops the
 * first partial line of a window cut from a longer log, and gives an empty tail for invalid UTF-8.
 * backend_log_tail reads only a fixed window from the end of the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend_log.h"
#include "support/temp_dir.h"

namespace orivane::backend {
namespace {

TEST(LastLines, KeepsTwelveLinesWithoutTrailingEmptyLine) {
  std::string fifteen;
  for (int i = 1; i <= 15; ++i) fifteen += "line " + std::to_string(i) + "\n";
  std::string last_twelve;
  for (int i = 4; i <= 15; ++i) last_twelve += "line " + std::to_string(i) + (i < 15 ? "\n" : "");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\n", ""},
      {"one", "one"},
      {"one\n", "one"},
      {"one\ntwo", "one\ntwo"},
      {"one\r\ntwo\r\n", "one\ntwo"},
      {"one\n\ntwo\n", "one\n\ntwo"},
      {"one\n\n", "one\n"},
      {"stray\rcarriage\n", "stray\rcarriage"},
      {fifteen, last_twelve},
      {fifteen.substr(0, fifteen.size() - 1), last_twelve},
  };
  for (const auto& [text, tail] : cases) EXPECT_EQ(last_lines(text), tail) << "text: " << text;
}

TEST(LogTail, AWindowCutFromALongerLogLosesOnlyItsFirstPartialLine) {
  struct Case {
    const char* name;
    std::string end;
    bool whole;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"whole log", "first\nsecond\n", true, "first\nsecond"},
      {"cut log: the cut line goes", "rst\nsecond\nthird", false, "second\nthird"},
      // The cut fell inside a character of the dropped line; the rest is judged alone.
      {"cut character in the dropped line", "\xA7 x\nok\n", false, "ok"},
      {"one long line: its end from the first whole character", "\x98\x80tail", false, "tail"},
      {"invalid UTF-8 after the cut", "x\nbad \xFF\n", false, ""},
      {"whole log, invalid", "\xA7\nok\n", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(log_tail_of_end(c.end, c.whole), c.tail) << c.name;
}

TEST(LogTail, OnlyTheEndOfALargeLogIsRead) {
  // Bytes that are not UTF-8 far before the end: reading the whole file gave an empty tail.
  testing::TempDir dir;
  std::string log(4 * kLogTailWindowBytes, '\xFF');
  for (int i = 1; i <= 20; ++i) log += "line " + std::to_string(i) + "\n";
  const auto file = dir.write("backend.log", log);
  std::string expected;
  for (int i = 9; i <= 20; ++i) expected += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
  EXPECT_EQ(backend_log_tail(file), expected);
  // A file that does not exist gives an empty tail.
  EXPECT_EQ(backend_log_tail(dir.path() / "missing.log"), "");
}

}  // namespace
}  // namespace orivane::backend
