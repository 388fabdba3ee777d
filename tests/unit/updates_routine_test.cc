// The update news, update.log and the early ends of the routine, with a fake HTTP client standing
// in at the platform seam.
#include <gmock/gmock.h>

#include <regex>

#include "platform/system_time.h"
#include "support/temp_dir.h"
#include "updates/update_log.h"
#include "updates/updater.h"

namespace orivane::updates {
namespace {

using orivane::testing::read_text;
using orivane::testing::TempDir;

// A Release carrying only a version, enough for the news and ready-slot tests.
Release release(std::string version) {
  Release record;
  record.version = std::move(version);
  return record;
}

// update_news_json puts ready before version and escapes quotes, backslashes and newlines in the
// version; the script passes it as the detail of a tlx-update event on window.
TEST(UpdateNews, CompactWithReadyFirst) {
  EXPECT_EQ(update_news_json("0.2.7", false), R"({"ready":false,"version":"0.2.7"})");
  EXPECT_EQ(update_news_json("0.2.7-\"x\"\\\n", true),
            R"({"ready":true,"version":"0.2.7-\"x\"\\\n"})");
  EXPECT_EQ(announce_update_script("0.2.7", true),
            "window.dispatchEvent(new CustomEvent('tlx-update',{detail:{\"ready\":true,"
            "\"version\":\"0.2.7\"}}))");
}

// update_ready gives JSON null while nothing is found or ready, the found version with ready false
// once one is set, and the ready release with ready true once one is put, even though the found
// 0.2.8 is newer.
TEST(UpdateNews, UpdateReadyPrefersTheReadyRelease) {
  FoundUpdate found;
  ReadyUpdate ready;
  EXPECT_EQ(update_ready(found, ready).dump(), "null");
  found.set("0.2.8");
  EXPECT_EQ(update_ready(found, ready).dump(), R"({"ready":false,"version":"0.2.8"})");
  ready.put(DownloadedUpdate{release("0.2.7"), "bytes"});
  EXPECT_EQ(update_ready(found, ready).dump(), R"({"ready":true,"version":"0.2.7"})");
  // A second put replaces the first, and take empties the slot, so a second take finds nothing.
  ready.put(DownloadedUpdate{release("0.2.9"), "newer"});
  EXPECT_EQ(ready.take()->installer, "newer");
  EXPECT_FALSE(ready.take());
}

// The expected values fit units of 100 ns from a fixed epoch: one second adds 10000000, and 299 ns
// add 2 with the remainder dropped.
TEST(UpdateLog, EntriesAreStampedOneLineEach) {
  EXPECT_EQ(platform::file_time_from_unix(0, 0), 116444736000000000ULL);
  EXPECT_EQ(platform::file_time_from_unix(1, 299), 116444736000000000ULL + 10000002ULL);
  // Each entry is one line, ending in a newline, with the stamp in brackets before the text.
  EXPECT_EQ(format_update_log_entry(42, "version 0.2.7 downloaded"),
            "[filetime=42] version 0.2.7 downloaded\n");
  // CR and LF each become one space, so CRLF becomes two spaces.
  EXPECT_EQ(format_update_log_entry(7, "a\r\nb\nc"), "[filetime=7] a  b c\n");
  // The clock is read as a count after 2020-01-01, proof that the epoch is 1601, not 1970.
  EXPECT_GT(platform::file_time_now(), platform::file_time_from_unix(1577836800, 0));
}

// The entry is appended only when the logs folder already exists under app_data_root and the
// identifier; otherwise the line is dropped and no folder is made, and with no folders at all the
// call just returns.
TEST(UpdateLog, AppendsAndLosesSilently) {
  TempDir home;
  const platform::UserFolders folders{.profile = {}, .documents = {}, .app_data_root = home.path()};
  append_update_log(folders, "com.orivane.app", "lost: no logs folder yet");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.orivane.app"));
  home.make_dir("com.orivane.app/logs");
  append_update_log(folders, "com.orivane.app", "one");
  append_update_log(folders, "com.orivane.app", "two");
  const std::string text = read_text(home.path() / "com.orivane.app/logs/update.log");
  // std::regex rather than the matcher: GoogleTest's own regex on Windows knows no brackets.
  EXPECT_EQ(std::regex_replace(text, std::regex("[0-9]+"), "N"),
            "[filetime=N] one\n[filetime=N] two\n")
      << text;
  append_update_log(platform::UserFolders{}, "com.orivane.app", "no data folder at all");
}

// Notes each GET as the url and Accept value plus the limits passed, and answers every request
// with one fixed response, by default 204 with an empty body.
class FakeHttp final : public platform::HttpClient {
 public:
  Result<platform::HttpResponse> get(const std::string& url, const std::string& accept,
                                     const platform::HttpLimits& limits) override {
    requests.push_back(url + " " + accept);
    last_limits = limits;
    return answer;
  }
  platform::HttpResponse answer{204, ""};
  std::vector<std::string> requests;
  platform::HttpLimits last_limits;
};

class Routine : public ::testing::Test {
 protected:
  // Builds an UpdateContext over the fake client and the fixture's found and ready slots, creating
  // the logs folder first so update.log can be written; scripts for the main window are collected
  // in scripts_.
  UpdateContext context(UpdaterConfig config) {
    home_.make_dir("com.orivane.app/logs");
    return UpdateContext{
        .config = std::move(config),
        .user_folders = {.profile = {}, .documents = {}, .app_data_root = home_.path()},
        .identifier = "com.orivane.app",
        .http = http_,
        .found = found_,
        .ready = ready_,
        .evaluate_in_main = [this](std::string s) { scripts_.push_back(s); },
        .product_name = "Orivane",
        .temp_root = home_.path(),
        .shell_arguments = {},
        .system_root = {},
        .bounds = {},
        .deliver_news = {},
        .deliver_progress = {}};
  }
  // The tests expect empty text here when nothing was logged.
  std::string log() { return read_text(home_.path() / "com.orivane.app/logs/update.log"); }

  // A well-formed key (the build's default release key).
  static constexpr char kKey[] =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjYwRjc3QzcyMzJGMzBGOQpSV1Q1TUM4angzY1"
      "A5aWpMU1JJR0I1c3VpV0h0OEJTTzk0MFBVVzFVZUUwekJXT0JLZEt0Tm9odQo=";

  TempDir home_;
  FakeHttp http_;
  FoundUpdate found_;
  ReadyUpdate ready_;
  std::vector<std::string> scripts_;
};

// A bad public key, a non-HTTPS endpoint, a running version that is not semver or an unknown
// install mode fails the check, which logs the reason after "updater not available: " and makes no
// request and runs no script.
TEST_F(Routine, UnusableSettingsMeanNoUpdater) {
  struct Case {
    UpdaterConfig config;
    std::string error;
  };
  const Case cases[] = {
      {{"https://u/latest.json", "bm90IGEga2V5", "0.2.6", true, false, "passive"},
       "the update public key is not a minisign public key"},
      {{"http://u/latest.json", kKey, "0.2.6", true, false, "passive"},
       "the update endpoint \"http://u/latest.json\" is not an HTTPS URL"},
      {{"https://u/latest.json", kKey, "0.2", true, false, "passive"},
       "the running version \"0.2\" is not a semantic version"},
      {{"https://u/latest.json", kKey, "0.2.6", true, false, "loud"},
       "unknown install mode \"loud\""},
  };
  for (const Case& c : cases) {
    // The log is removed before each case so each case reads only its own entry.
    std::filesystem::remove(home_.path() / "com.orivane.app/logs/update.log");
    auto ctx = context(c.config);
    const Result<void> result = check_for_update(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_THAT(log(), ::testing::EndsWith("] updater not available: " + c.error + "\n"));
  }
  EXPECT_TRUE(http_.requests.empty());
  EXPECT_TRUE(scripts_.empty());
}

TEST_F(Routine, ManifestRequestIsBounded) {
  // The 204 answer counts as success with nothing logged; the one request asks for
  // application/json under the manifest size cap, a 60 s stall timeout, a 30 s connect timeout and
  // the manifest deadline.
  auto ctx = context({"https://u/latest.json", kKey, "0.2.6", true, false, "passive"});
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_THAT(http_.requests, ::testing::ElementsAre("https://u/latest.json application/json"));
  EXPECT_EQ(http_.last_limits.max_body_bytes, kManifestMaxBytes);
  EXPECT_EQ(http_.last_limits.stall_timeout_seconds, 60);
  EXPECT_EQ(http_.last_limits.connect_timeout_seconds, 30);
  EXPECT_EQ(http_.last_limits.overall_deadline, kManifestDeadline);
  EXPECT_EQ(log(), "");
  // The installer is held in memory: its download has a cap and an end too.
  const RequestBounds bounds;
  EXPECT_EQ(bounds.download.max_body_bytes, kInstallerMaxBytes);
  EXPECT_EQ(bounds.download.overall_deadline, kDownloadDeadline);
}

TEST_F(Routine, NotNewerIsNoNewsEvenWithoutThisPlatformsEntry) {
  // Before the version was decided first, this manifest logged "check failed" and failed the run.
  http_.answer = {
      200, R"({"version":"0.2.6","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"};
  // 0.2.6 equals the running version, so it is no news: one request, nothing logged, no script,
  // and update_ready stays null.
  auto ctx = context({"https://u/latest.json", kKey, "0.2.6", true, false, "passive"});
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(log(), "");
  EXPECT_TRUE(scripts_.empty());
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
}

// While a found version is set, and again while a download is ready, the check succeeds without
// any request or script.
TEST_F(Routine, ReadyOrDownloadingEndsBeforeAnyRequest) {
  auto ctx = context({"https://u/latest.json", kKey, "0.2.6", true, false, "passive"});
  found_.set("0.2.7");
  EXPECT_TRUE(check_for_update(ctx));
  found_.clear();
  ready_.put(DownloadedUpdate{release("0.2.7"), "x"});
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_TRUE(http_.requests.empty());
  EXPECT_TRUE(scripts_.empty());
}

}  // namespace
}  // namespace orivane::updates
