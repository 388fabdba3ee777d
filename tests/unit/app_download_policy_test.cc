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
           // Characters that reorder or hide what the name shows, and C1 controls: with U+202E
           // before it, "txt.exe" reads as "exe.txt".
           NameCase{"invoice\u202Etxt.exe", "invoice_txt.exe"},
           NameCase{"a\u202Ab\u202Cc\u2066d\u2069e\u200Ff\u061Cg.txt", "a_b_c_d_e_f_g.txt"},
           NameCase{"zero\u200Bwidth\u2060joined\uFEFF.txt", "zero_width_joined_.txt"},
           NameCase{"\u0646\u0627\u0645\u0647\u200C\u0647\u0627.txt",
                    "\u0646\u0627\u0645\u0647\u200C\u0647\u0627.txt"},
           NameCase{"next\u0085line\u009B.txt", "next_line_.txt"},
           NameCase{"line\u2028para\u2029.txt", "line_para_.txt"},
           NameCase{"soft\u00ADhyphen\U000E0041.txt", "soft_hyphen_.txt"},
           NameCase{"\u202E", "_"},
           // Devices Windows also reserves: superscript port numbers and the console.
           NameCase{"COM\u00B9.txt", "_COM\u00B9.txt"},
           NameCase{"lpt\u00B2", "_lpt\u00B2"},
           NameCase{"COM\u00B3 .log", "_COM\u00B3 .log"},
           NameCase{"CONIN$", "_CONIN$"},
           NameCase{"CONOUT$.log", "_CONOUT$.log"},
           NameCase{"conout$", "_conout$"},
           NameCase{"COM\u00B9\u00B2.txt", "COM\u00B9\u00B2.txt"},
           NameCase{"CONIN.txt", "CONIN.txt"},
           NameCase{"CONOUT$x", "CONOUT$x"},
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

// What the user sees in the dialog is what lands on the disk, in every script: on Windows a path
// must not pass through the C library's locale on its way.
TEST(DownloadNames, NonAsciiNamesArriveUnchanged) {
  const platform::Path folder = platform::path_from_utf8("قصص-café");
  for (const char* name : {"قصة.txt", "café.txt", "Ünïcødé ñame.pdf", "日本語のファイル.zip",
                           "история.docx", "emoji 📖.md", "ملف عربي طويل الاسم.odt"}) {
    const platform::Path chosen = folder / platform::path_from_utf8(name);
    auto destination = download_destination(chosen);
    ASSERT_TRUE(destination) << name;
    EXPECT_EQ(*destination, chosen) << name;
    EXPECT_EQ(platform::path_text(destination->filename()), name);
    EXPECT_EQ(platform::path_text(destination->parent_path()), "قصص-café");
  }
  // A name that is made safe keeps its other characters.
  auto made_safe = download_destination(folder / platform::path_from_utf8(".قصة\u202E.txt"));
  ASSERT_TRUE(made_safe);
  EXPECT_EQ(platform::path_text(made_safe->filename()), "قصة_.txt");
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
