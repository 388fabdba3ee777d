#include <gtest/gtest.h>

#include <string>

#include "app/download_policy.h"
#include "platform/content_disposition.h"

namespace orivane::app {
namespace {

struct NameCase {
  std::string suggested;
  std::string saved_as;
};

// Names a hostile page or server may suggest, and what is offered to the user instead.
TEST(DownloadNames, StayOneSafeNameInTheChosenFolder) {
  const std::string long_stem(300, 'a');
  const std::string long_arabic = [] {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "قصة";  // 6 bytes each
    return text;
  }();
  for (const NameCase& c : {
           NameCase{"story.txt", "story.txt"},
           NameCase{"قصتي الأولى.docx", "قصتي الأولى.docx"},
           // Path parts, either separator, never leave the folder.
           NameCase{"../../.bashrc", "bashrc"},
           NameCase{"/etc/passwd", "passwd"},
           NameCase{"..\\..\\Windows\\System32\\evil.dll", "evil.dll"},
           NameCase{"C:\\Users\\x\\AppData\\Roaming\\run.bat", "run.bat"},
           NameCase{"a/b\\c/", "download"},
           NameCase{"..", "download"},
           NameCase{".", "download"},
           NameCase{"", "download"},
           // Dot files and hidden names.
           NameCase{".bash_profile", "bash_profile"},
           NameCase{"...  .profile", "profile"},
           NameCase{" .ssh", "ssh"},
           // NUL and control characters never cut or bend the name.
           NameCase{std::string("report.pdf\0.exe", 15), "report.pdf_.exe"},
           NameCase{"line\nbreak\r\t.txt", "line_break__.txt"},
           NameCase{"bell\x07\x7f.txt", "bell__.txt"},
           // What Windows forbids or drops.
           NameCase{"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
           NameCase{"trailing. . .", "trailing"},
           NameCase{"stream.txt:secret", "stream.txt_secret"},
           // Reserved device names, with or without an extension, in any case.
           NameCase{"CON", "_CON"},
           NameCase{"con.txt", "_con.txt"},
           NameCase{"nul", "_nul"},
           NameCase{"Aux.tar.gz", "_Aux.tar.gz"},
           NameCase{"PRN .txt", "_PRN .txt"},
           NameCase{"com1.log", "_com1.log"},
           NameCase{"LPT9", "_LPT9"},
           NameCase{"COM0.txt", "COM0.txt"},
           NameCase{"console.txt", "console.txt"},
           NameCase{"lpt10", "lpt10"},
           // Ill-formed UTF-8 becomes U+FFFD.
           NameCase{"bad\xff.txt", "bad\xEF\xBF\xBD.txt"},
           // Very long names keep their extension and whole characters.
           NameCase{long_stem + ".pdf", std::string(kMaxDownloadNameBytes - 5, 'a') + ".pdf"},
           NameCase{long_stem, std::string(kMaxDownloadNameBytes - 1, 'a')},
       }) {
    EXPECT_EQ(sanitize_download_name(c.suggested), c.saved_as) << c.suggested;
  }

  const std::string arabic = sanitize_download_name(long_arabic + ".txt");
  EXPECT_LE(arabic.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(arabic.ends_with(".txt"));
  EXPECT_EQ((arabic.size() - 4) % 2, 0u) << "a character was cut in half";
  // A long name made only of a dot file's parts still yields no dot file.
  EXPECT_FALSE(sanitize_download_name("." + long_stem + ".txt").starts_with("."));
}

TEST(DownloadNames, TheDestinationIsInTheFolderTheUserChose) {
  EXPECT_EQ(download_destination("/home/u/Documents/story.txt"),
            platform::Path("/home/u/Documents/story.txt"));
  EXPECT_EQ(download_destination("/home/u/Documents/.bashrc"),
            platform::Path("/home/u/Documents/bashrc"));
  EXPECT_EQ(download_destination("/home/u/Documents/.."), platform::Path("/home/u/Documents/download"));
  EXPECT_EQ(download_destination("/home/u/Documents/"), std::nullopt);
  EXPECT_EQ(download_destination("story.txt"), std::nullopt);
}

TEST(DownloadNames, AttachmentsAreToldFromInlineResponses) {
  for (const char* header : {"attachment", "Attachment; filename=\"a.txt\"", "  ATTACHMENT  ;x",
                             "attachment;filename*=UTF-8''%D9%82.txt"})
    EXPECT_TRUE(platform::is_attachment_disposition(header)) << header;
  for (const char* header : {"", "inline", "inline; filename=attachment", "attachments",
                             "form-data; name=attachment"})
    EXPECT_FALSE(platform::is_attachment_disposition(header)) << header;
}

struct StartCase {
  const char* name;
  DownloadStart start;
  const char* url;
  const char* referrer;
  bool asks;
};

class DownloadDecision : public ::testing::TestWithParam<StartCase> {};

TEST_P(DownloadDecision, AsksOnlyForTheStudiosOwnPage) {
  const StartCase& c = GetParam();
  DownloadVerdict verdict = decide_download({c.start, c.url, c.referrer}, 8765);
  EXPECT_EQ(verdict.ask_where_to_save, c.asks);
  EXPECT_EQ(verdict.refusal.empty(), c.asks) << verdict.refusal;
}

constexpr auto kTop = DownloadStart::kTopFrameResponse;
constexpr auto kSub = DownloadStart::kSubFrameResponse;
constexpr auto kLink = DownloadStart::kLink;

INSTANTIATE_TEST_SUITE_P(
    Starts, DownloadDecision,
    ::testing::Values(
        StartCase{"StudioNavigatesToAnAttachment", kTop, "http://127.0.0.1:8765/export?id=1",
                  "http://127.0.0.1:8765/studio.html?v=1&t=2", true},
        StartCase{"StudioLinkToItsOwnFile", kLink, "http://127.0.0.1:8765/export.zip",
                  "http://127.0.0.1:8765/studio.html", true},
        StartCase{"StudioBlob", kLink, "blob:http://127.0.0.1:8765/5f0c-11", "", true},
        // Frames, whoever made them and wherever they point.
        StartCase{"FrameAttachmentOfTheStudiosOrigin", kSub, "http://127.0.0.1:8765/export",
                  "http://127.0.0.1:8765/studio.html", false},
        StartCase{"OutsideFrameAttachment", kSub, "http://outside.example/big.bin",
                  "http://127.0.0.1:8765/", false},
        StartCase{"OutsideFrameBlob", kLink, "blob:http://127.0.0.2:8765/5f0c-11", "", false},
        StartCase{"OutsideFrameLinkToItsOwnFile", kLink, "http://outside.example/.bash_profile",
                  "http://outside.example/frame.html", false},
        StartCase{"LinkOfTheStudiosOriginFromAnOutsideFrame", kLink,
                  "http://127.0.0.1:8765/export.zip", "http://outside.example/", false},
        StartCase{"DataAddressNamesNoOrigin", kLink, "data:text/plain,hello", "", false},
        // A top-level navigation that another page or a frame started.
        StartCase{"TopNavigationByAnOutsideFrame", kTop, "http://127.0.0.1:8765/export",
                  "http://outside.example/frame.html", false},
        StartCase{"TopNavigationWithoutReferrer", kTop, "http://127.0.0.1:8765/export", "", false},
        StartCase{"AnotherLocalPort", kTop, "http://127.0.0.1:8766/export",
                  "http://127.0.0.1:8766/page.html", false},
        StartCase{"LocalhostIsAnotherOrigin", kLink, "blob:http://localhost:8765/5f0c-11", "",
                  false},
        StartCase{"HttpsIsAnotherOrigin", kLink, "blob:https://127.0.0.1:8765/5f0c-11", "",
                  false},
        StartCase{"StatusPage", kLink, "blob:orivane://app/5f0c-11", "", false},
        StartCase{"UserInformationHidesTheHost", kLink, "http://127.0.0.1:8765@outside.example/x",
                  "http://127.0.0.1:8765/studio.html", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadDecision, NothingIsAskedBeforeTheStudioRuns) {
  DownloadVerdict verdict = decide_download(
      {kLink, "blob:http://127.0.0.1:8765/5f0c-11", ""}, std::nullopt);
  EXPECT_FALSE(verdict.ask_where_to_save);
  EXPECT_FALSE(verdict.refusal.empty());
}

}  // namespace
}  // namespace orivane::app
