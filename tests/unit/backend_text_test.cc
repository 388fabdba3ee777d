/*
 * Tests the backend's text helpers together: readiness-line parsing, the studio address, exit
 * status text, the twelve-line log tail and its window read, hex_text, the user-facing messages
 * and the backend program's file name. Most tests are tables run in a loop, and each failure names
 * its input. The messages are pinned word for word. That includes the empty line between the
 * status sentence and the log tail, which stays even when the tail is empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/text.h"
#include "support/temp_dir.h"

namespace orivane::backend {
namespace {

// An accepted line yields a port from 0 to 65535. A refused line yields nullopt, so port=0 is a
// real result and is told apart from a refusal.
TEST(ReadinessLine, AcceptedAndRefusedForms) {
  struct Case {
    std::string line;
    std::optional<std::uint16_t> port;
  };
  // Padding may surround the number. Nothing may come before the prefix, its case must match, and
  // exactly one space must separate its two words.
  const std::vector<Case> cases = {
      {"TLX_READY port=8765", 8765},
      {"TLX_READY port= 8765 ", 8765},
      {"TLX_READY port=\t8765\r", 8765},
      {"TLX_READY port=+8765", 8765},
      {"TLX_READY port=\xC2\xA0"
       "8765\xE3\x80\x80",
       8765},  // no-break and ideographic spaces
      {"TLX_READY port=0008765", 8765},
      {"TLX_READY port=0", 0},
      {"TLX_READY port=65535", 65535},
      {"TLX_READY port=00000000000000000065535", 65535},
      {"TLX_READY port=65536", std::nullopt},
      {"TLX_READY port=70000", std::nullopt},
      {"TLX_READY port=99999999999999999999", std::nullopt},
      {"TLX_READY port=4294975061", std::nullopt},  // 2^32 + 8765 must not wrap to 8765
      {"TLX_READY port=-1", std::nullopt},
      {"TLX_READY port=", std::nullopt},
      {"TLX_READY port=   ", std::nullopt},
      {"TLX_READY port=+", std::nullopt},
      {"TLX_READY port=++8765", std::nullopt},
      {"TLX_READY port=+ 8765", std::nullopt},
      {"TLX_READY port=87 65", std::nullopt},
      {"TLX_READY port=8765x", std::nullopt},
      {"TLX_READY port=0x10", std::nullopt},
      {" TLX_READY port=8765", std::nullopt},
      {"tlx_ready port=8765", std::nullopt},
      {"TLX_READY port:8765", std::nullopt},
      {"TLX_READY  port=8765", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_readiness_line(c.line), c.port) << "line: " << c.line;
  }
}

TEST(StudioUrl, JoinsPortVersionAndTokenUnescaped) {
  const std::string token(64, 'a');
  EXPECT_EQ(studio_url(8765, "0.2.6", token),
            "http://127.0.0.1:8765/studio.html?v=0.2.6&t=" + token);
  // Port 0 is printed as a number like any other, and the version text lands verbatim before &t=.
  EXPECT_EQ(studio_url(0, "1.0 beta&x", "t"), "http://127.0.0.1:0/studio.html?v=1.0 beta&x&t=t");
}

// Values above INT32_MAX can only arrive as a negative int32, as with the cast of 0xC0000005.
// These print as the hex of their unsigned bits.
TEST(ExitStatusText, DecimalOrHexForNegativeCodes) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "exit code: 0"},
      {3, "exit code: 3"},
      {137, "exit code: 137"},
      {2147483647, "exit code: 2147483647"},
      {-1, "exit code: 0xffffffff"},
      {static_cast<std::int32_t>(0xC0000005), "exit code: 0xc0000005"},
      {-2147483647 - 1, "exit code: 0x80000000"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(exit_status_text(code), text) << code;
}

// A carriage return inside a line is kept; one that comes before a line feed is removed together
// with it. Of fifteen lines, the first three are dropped.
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

// whole says whether the window starts at the beginning of the file. When it is false, the first
// line is treated as partial and dropped. A single line with no line feed is instead kept from its
// first whole character. Invalid UTF-8 anywhere in what is kept gives an empty tail.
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
  // The bad bytes fill four windows ahead of the twenty lines, so only the lines fall inside the
  // window read. The last twelve of them, 9 to 20, form the tail.
  std::string log(4 * kLogTailWindowBytes, '\xFF');
  for (int i = 1; i <= 20; ++i) log += "line " + std::to_string(i) + "\n";
  const auto file = dir.write("backend.log", log);
  std::string expected;
  for (int i = 9; i <= 20; ++i) expected += "line " + std::to_string(i) + (i < 20 ? "\n" : "");
  EXPECT_EQ(backend_log_tail(file), expected);
  // A missing file yields an empty string.
  EXPECT_EQ(backend_log_tail(dir.path() / "missing.log"), "");
}

TEST(HexText, TwoLowercaseDigitsPerByteInOrder) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x12};
  EXPECT_EQ(hex_text(bytes), "000fa0ff12");
}

TEST(Messages, ExactTexts) {
  // Each message is compared as a whole string. The path or system text sits at its fixed place,
  // and the exit code comes from exit_status_text. readiness_late_message takes only the tail
  // here, and its 90 seconds is part of the text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {backend_files_missing_message("/opt/orivane"), "ملفات الباكند غير موجودة داخل /opt/orivane"},
      {ui_files_missing_message(), "ملفات الواجهة غير موجودة"},
      {program_missing_message("/opt/orivane/backend/run_server"),
       "ملف التشغيل غير موجود: /opt/orivane/backend/run_server"},
      {start_failed_message("/b/run_server", "Permission denied (os error 13)"),
       "تعذّر تشغيل الباكند (/b/run_server): Permission denied (os error 13)"},
      {stopped_during_start_message(3, "a\nb"),
       "الباكند توقف أثناء التشغيل (exit code: 3).\n\na\nb"},
      {stopped_during_start_message(-1, ""),
       "الباكند توقف أثناء التشغيل (exit code: 0xffffffff).\n\n"},
      {readiness_late_message("tail"), "الباكند تأخر أكثر من 90 ثانية.\n\ntail"},
  };
  for (const auto& [made, expected] : cases) EXPECT_EQ(made, expected);
}

TEST(ProgramName, IsRunServerOnThisSystem) {
  // The program name gains the .exe suffix only when platform::kTargetOs is Windows.
  EXPECT_EQ(kBackendProgramName, platform::kTargetOs == platform::TargetOs::kWindows
                                     ? "run_server.exe"
                                     : "run_server");
}

}  // namespace
}  // namespace orivane::backend
