// The update routine and the install command against a real HTTPS server on 127.0.0.1, with
// installers signed by the real minisign tool.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "helpers/update_fixtures.h"
#include "platform/http.h"
#include "platform/installer_launcher.h"
#include "updates/install_update.h"
#include "updates/updater.h"

namespace orivane::updates {
namespace {

using orivane::testing::MinisignKeys;
using orivane::testing::read_text;
using orivane::testing::TempDir;
using orivane::testing::UpdateServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The script the page is expected to get once a newer version has been found but not yet
// downloaded; its detail is the same JSON that update_ready answers at that moment, as the
// states() checks confirm.
constexpr char kReadyFalse[] =
    "window.dispatchEvent(new CustomEvent('tlx-update',{detail:{\"ready\":false,\"version\":"
    "\"0.2.7\"}}))";
// The script expected once the download has passed its checks and the release is held in ready_.
constexpr char kReadyTrue[] =
    "window.dispatchEvent(new CustomEvent('tlx-update',{detail:{\"ready\":true,\"version\":"
    "\"0.2.7\"}}))";
// The script expected after a failed download: a null detail tells the page that the version it
// was told about is withdrawn.
constexpr char kNoUpdate[] = "window.dispatchEvent(new CustomEvent('tlx-update',{detail:null}))";
// A tiny shell script used as the installer; byte 12 is the 'h' of "echo", which
// FailedDownloadIsLoggedAndWithdrawn flips so the length stays the same and only the signature
// check can catch the change.
constexpr char kInstaller[] = "#!/bin/sh\necho installer\n";

// One server and two key pairs for the whole file: making certificates and keys is the slow part.
class UpdateRelease : public ::testing::Test {
 protected:
  // Runs once before the first test; keys_dir_ is made first because both key pairs live in it,
  // and other_keys_ is a second pair the updater does not trust, for the "another key" case.
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir;
    server_ = new UpdateServer;
    keys_ = new MinisignKeys(*keys_dir_, "release");
    other_keys_ = new MinisignKeys(*keys_dir_, "other");
  }
  // Deletes in the reverse order of creation, so the key pairs go before the folder holding them.
  static void TearDownTestSuite() {
    delete other_keys_;
    delete keys_;
    delete server_;
    delete keys_dir_;
  }

  // Stops each test at once if the shared server failed to start; the logs folder is made so
  // update.log can be written, and temp_root_ starts empty, which the install tests rely on when
  // they count or check its contents.
  void SetUp() override {
    ASSERT_TRUE(server_->ready());
    home_.make_dir("data/com.orivane.app/logs");
    temp_root_ = home_.make_dir("tmp");
  }

  // Serves `bytes` as NAME with a signature from `keys`, and a manifest announcing `version` that
  // points at `download_path` (by default /files/NAME).
  std::string publish(const std::string& name, const std::string& bytes,
                      const std::string& trusted_comment, const MinisignKeys& keys,
                      bool legacy = false, std::string version = "0.2.7",
                      std::string download_path = "") {
    // put returns the path of the stored file, and the signature is made over those exact bytes.
    const auto file = server_->put(name, bytes);
    // legacy picks which signature form sign produces; GoodReleaseIsDownloadedAnnouncedAndKept
    // calls the false case "prehashed" and the true case "legacy".
    const std::string signature = keys.sign(file, trusted_comment, legacy);
    // A non-empty download_path lets a test point the manifest at /status/404, /redirect, /stall
    // and similar paths while the signature still matches the real file.
    if (download_path.empty()) download_path = "/files/" + name;
    // Only a linux-x86_64 entry is given, and the signature is carried base64-encoded; pub_date
    // and notes are the same in every manifest.
    nlohmann::json manifest = {{"version", version},
                               {"notes", "fixes"},
                               {"pub_date", "2024-05-01T10:00:00Z"},
                               {"platforms",
                                {{"linux-x86_64",
                                  {{"url", server_->url(download_path)},
                                   {"signature", platform::encode_base64(signature)}}}}}};
    // The manifest is named after the file, so publishing the same NAME again replaces both the
    // file and its manifest, which the GoodRelease loop relies on.
    const std::string manifest_name = name + ".json";
    server_->put(manifest_name, manifest.dump());
    // Answers a path, not a URL; context() turns it into an https address on the shared server.
    return "/files/" + manifest_name;
  }

  // The standard good release: signed with keys_, which context() trusts, and with a trusted
  // comment naming 0.2.7, the version the manifest announces.
  std::string publish_good(const std::string& bytes = kInstaller) {
    return publish("installer", bytes, "timestamp:1\tversion:0.2.7", *keys_);
  }

  // current_version 0.2.6 makes 0.2.7 an update while 0.2.5 and 0.2.6 are not, and
  // require_signed_version makes a trusted comment without a version fail; the tests read found_
  // and ready_ after each call to see what check_for_update left in them.
  UpdateContext context(const std::string& endpoint_path) {
    return UpdateContext{
        .config = {.endpoint = server_->url(endpoint_path),
                   .pubkey_base64 = keys_->public_key_base64(),
                   .current_version = "0.2.6",
                   .require_signed_version = true,
                   .allow_downgrades = false,
                   .install_mode = "passive"},
        .user_folders = {.profile = {}, .documents = {}, .app_data_root = home_.path() / "data"},
        .identifier = "com.orivane.app",
        .http = *http_,
        .found = found_,
        .ready = ready_,
        .evaluate_in_main =
            [this](std::string script) {
              // Download progress has tests of its own (updates_resume_test); these follow the
              // "tlx-update" news.
              if (script.find("'tlx-update-progress'") != std::string::npos) return;
              // What update_ready answers at the moment of each event: the states must already
              // say what the event says when the page hears it.
              std::string state = update_ready(found_, ready_).dump();
              // The lock covers both vectors together, so scripts_[i] and states_[i] always belong
              // to the same event even when events come from the download thread of
              // SecondCheckDuringDownloadEndsAtOnce.
              std::lock_guard lock(scripts_mutex_);
              scripts_.push_back(std::move(script));
              states_.push_back(std::move(state));
            },
        .product_name = "Orivane",
        .temp_root = temp_root_,
        .shell_arguments = {},
        .system_root = {},
        .bounds = {},
        .deliver_news = {},
        .deliver_progress = {},
    };
  }

  // Answers a copy taken under the lock, so the caller can inspect it while another thread may
  // still be adding events.
  std::vector<std::string> scripts() {
    std::lock_guard lock(scripts_mutex_);
    return scripts_;
  }
  std::vector<std::string> states() {
    std::lock_guard lock(scripts_mutex_);
    return states_;
  }
  // Used between loop cases so each case sees only its own events; found_ and ready_ are not
  // touched here.
  void clear_scripts() {
    std::lock_guard lock(scripts_mutex_);
    scripts_.clear();
    states_.clear();
  }

  // The messages of update.log, time stamps checked and taken off.
  std::vector<std::string> log_messages() const {
    // For example "[filetime=...] check failed: x" gives "check failed: x"; an empty log gives an
    // empty list.
    std::vector<std::string> messages;
    const std::string text = read_text(home_.path() / "data/com.orivane.app/logs/update.log");
    // When no newline is left, end is npos, so substr takes the rest of the text and start jumps
    // to the end; a final newline ends the loop without adding an empty message.
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      const size_t close = line.find("] ");
      EXPECT_TRUE(line.starts_with("[filetime=") && close != std::string::npos) << line;
      messages.push_back(line.substr(close + 2));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return messages;
  }

  // The server is shared by the whole suite, so this count keeps growing across tests; tests only
  // compare it before and after a call.
  size_t request_count() const { return server_->requests().size(); }

  // Static so the slow setup in SetUpTestSuite is done once and every test sees the same server
  // and keys.
  static inline TempDir* keys_dir_ = nullptr;
  static inline UpdateServer* server_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  static inline MinisignKeys* other_keys_ = nullptr;

  TempDir home_;
  platform::Path temp_root_;
  // Built for each test and trusting only the test server's CA file; its version string shows up
  // as "Orivane-Updater/0.2.6" in the server's request log, and server_ is already set because
  // SetUpTestSuite runs before any fixture is built.
  std::unique_ptr<platform::HttpClient> http_ =
      platform::make_http_client(updater_http_options("0.2.6", server_->ca_file()));
  // Fresh for each test, so nothing found or downloaded leaks from one test into the next.
  FoundUpdate found_;
  ReadyUpdate ready_;
  std::mutex scripts_mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::string> states_;
};

// Covers an empty 204 answer, an older version and an equal one written "v0.2.6": all three
// succeed without events, log lines or a pending update.
TEST_F(UpdateRelease, NothingToOfferEndsQuietly) {
  const std::string older = publish("old", kInstaller, "version:0.2.5", *keys_, false, "0.2.5");
  const std::string same = publish("same", kInstaller, "version:0.2.6", *keys_, false, "v0.2.6");
  for (const std::string& endpoint : {std::string("/status/204"), older, same}) {
    SCOPED_TRACE(endpoint);
    auto ctx = context(endpoint);
    EXPECT_TRUE(check_for_update(ctx));
    EXPECT_THAT(scripts(), IsEmpty());
    EXPECT_THAT(log_messages(), IsEmpty());
    EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
  }
  // Nothing was downloaded: only the three manifests were asked for.
  EXPECT_GE(request_count(), 3u);
  // Request log entries are tab-separated, so the prefix "/files/old\t" matches the installer
  // download and not old.json.
  for (const std::string& request : server_->requests())
    EXPECT_FALSE(request.starts_with("/files/old\t") || request.starts_with("/files/same\t"));
}

// Each case republishes "installer" and its manifest under the same name, so the request check at
// the end covers the downloads of all three cases.
TEST_F(UpdateRelease, GoodReleaseIsDownloadedAnnouncedAndKept) {
  struct Case {
    const char* name;
    bool legacy;
    bool top_level;
  };
  for (const Case& c : {Case{"prehashed", false, false}, Case{"legacy", true, false},
                        Case{"top-level entry", false, true}}) {
    SCOPED_TRACE(c.name);
    (void)ready_.take();
    std::string endpoint =
        publish("installer", kInstaller, "timestamp:1\tversion:0.2.7", *keys_, c.legacy);
    // Rewrites the manifest so version, url and signature sit at the top level with no platforms
    // object, and serves it as top.json.
    if (c.top_level) {
      nlohmann::json manifest = nlohmann::json::parse(read_text(server_->www() / "installer.json"));
      nlohmann::json entry = manifest["platforms"]["linux-x86_64"];
      manifest = {{"version", "0.2.7"}, {"url", entry["url"]}, {"signature", entry["signature"]}};
      server_->put("top.json", manifest.dump());
      endpoint = "/files/top.json";
    }
    // Removing update.log lets each case expect exactly one log message.
    std::filesystem::remove(home_.path() / "data/com.orivane.app/logs/update.log");
    clear_scripts();
    auto ctx = context(endpoint);

    const Result<void> result = check_for_update(ctx);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kReadyTrue));
    // The version is held as found before the first event, and the release is ready before the
    // second.
    EXPECT_THAT(states(), ElementsAre(R"({"ready":false,"version":"0.2.7"})",
                                      R"({"ready":true,"version":"0.2.7"})"));
    EXPECT_THAT(log_messages(), ElementsAre("version 0.2.7 downloaded"));
    EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
    // Once the release is ready, the found version is cleared; update_ready still answers the
    // version from the ready release.
    EXPECT_FALSE(found_.version());

    // With a release ready, a further run ends at once without asking the server.
    const size_t requests = request_count();
    EXPECT_TRUE(check_for_update(ctx));
    EXPECT_EQ(request_count(), requests);
    EXPECT_EQ(scripts().size(), 2u);
  }
  // Every request names the updater and asks for the right type.
  for (const std::string& request : server_->requests()) {
    if (request.starts_with("/files/installer\t")) {
      EXPECT_EQ(request, "/files/installer\tOrivane-Updater/0.2.6\tapplication/octet-stream");
    } else if (request.starts_with("/files/installer.json")) {
      EXPECT_EQ(request, "/files/installer.json\tOrivane-Updater/0.2.6\tapplication/json");
    }
  }
}

// With no window callback and no logs folder, the release still becomes ready, and the check does
// not create the logs folder.
TEST_F(UpdateRelease, WithoutWindowOrLogsFolderTheReleaseStillBecomesReady) {
  std::filesystem::remove_all(home_.path() / "data/com.orivane.app/logs");
  auto ctx = context(publish_good());
  ctx.evaluate_in_main = nullptr;
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "data/com.orivane.app/logs"));
}

// Each case announces 0.2.7, so the found state and the kReadyFalse event happen before the
// download fails.
TEST_F(UpdateRelease, FailedDownloadIsLoggedAndWithdrawn) {
  std::string tampered = kInstaller;
  // Flips the lowest bit of one byte, so the file keeps its length and differs only in content.
  tampered[12] ^= 0x01;
  struct Case {
    const char* name;
    std::string endpoint;
    std::string error;
  };
  // The cases: the download answers 404; the file is swapped after signing; a key the updater does
  // not trust; a trusted comment naming 0.2.8 for a 0.2.7 manifest; and a trusted comment with no
  // version at all.
  const Case cases[] = {
      {"download 404",
       publish("gone", kInstaller, "version:0.2.7", *keys_, false, "0.2.7", "/status/404"),
       "Download request failed with status: 404 Not Found"},
      {"one changed byte",
       [&] {
         // Publishing first signs the real installer; the tampered bytes then replace the served
         // file, so the signature no longer matches it.
         const std::string endpoint = publish("changed", kInstaller, "version:0.2.7", *keys_);
         server_->put("changed", tampered);
         return endpoint;
       }(),
       "the update signature does not match the downloaded file"},
      {"another key", publish("foreign", kInstaller, "version:0.2.7", *other_keys_),
       "the update was signed with another key"},
      {"signed for another version", publish("other-version", kInstaller, "version:0.2.8", *keys_),
       "The update was signed for version 0.2.8 but the update endpoint announced version 0.2.7. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
      {"signed for no version", publish("no-version", kInstaller, "timestamp:1", *keys_),
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_.path() / "data/com.orivane.app/logs/update.log");
    clear_scripts();
    auto ctx = context(c.endpoint);
    const Result<void> result = check_for_update(ctx);
    ASSERT_FALSE(result);
    // Only the start of the message is compared, since it may carry more detail after the expected
    // text.
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kNoUpdate));
    // The found version is withdrawn before the page is told that nothing is coming.
    EXPECT_THAT(states(), ElementsAre(R"({"ready":false,"version":"0.2.7"})", "null"));
    // The log message carries the same text as the returned error, after a fixed prefix with the
    // version.
    EXPECT_THAT(log_messages(), ElementsAre("download of 0.2.7 failed: " + result.error().message));
    EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
  }
}

// A leading "v" on both the signed and the announced version still matches, and update_ready
// reports the version without it.
TEST_F(UpdateRelease, SignedVersionWithLeadingVMatches) {
  auto ctx = context(publish("v-signed", kInstaller, "version:v0.2.7", *keys_, false, "v0.2.7"));
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
}

// Failures before any download: no event is sent, and the log gets "check failed: " plus the
// error.
TEST_F(UpdateRelease, FailedCheckIsLoggedWithoutEvents) {
  // windows-only.json has no linux-x86_64 entry; broken.json is cut off in the middle, so it does
  // not parse.
  server_->put("windows-only.json",
               R"({"version":"0.2.7","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})");
  server_->put("broken.json", R"({"version":"0.2.7",)");
  struct Case {
    std::string endpoint;
    std::string error;
  };
  const Case cases[] = {
      {"/status/500", "Could not fetch a valid release JSON from the remote"},
      {"/status/404", "Could not fetch a valid release JSON from the remote"},
      {"/files/windows-only.json",
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"/files/broken.json", "the release JSON is not valid JSON"},
  };
  // The events list is never cleared in this loop, so IsEmpty also shows that no earlier case sent
  // anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    std::filesystem::remove(home_.path() / "data/com.orivane.app/logs/update.log");
    auto ctx = context(c.endpoint);
    const Result<void> result = check_for_update(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_THAT(log_messages(), ElementsAre("check failed: " + c.error));
    EXPECT_THAT(scripts(), IsEmpty());
  }
}

// The first half must fail without events or a pending update; the second, on a fresh context,
// shows that the refusal is about the scheme and not about redirects in general.
TEST_F(UpdateRelease, ManifestRedirectedToPlainHttpIsRefused) {
  // The manifest is not signed, so it must not come over a connection anyone can rewrite: the
  // check fails at the redirect, though the same manifest is served over plain http too.
  const std::string manifest = publish_good();
  auto ctx = context("/redirect?to=" + server_->plain_http_url(manifest));
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_THAT(log_messages(), ElementsAre("check failed: " + result.error().message));
  EXPECT_THAT(scripts(), IsEmpty());
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");

  // A redirect that stays on https is followed.
  auto followed = context("/redirect?to=" + server_->url(manifest));
  ASSERT_TRUE(check_for_update(followed));
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
}

TEST_F(UpdateRelease, InstallerRedirectedFromHttpsToPlainHttpIsRefused) {
  // The manifest names an https address; its redirect to plain http is not followed, though the
  // same signed file is served there.
  const std::string plain = server_->plain_http_url("/files/installer");
  // The manifest's download address is an https redirect to plain http, and the signature is valid
  // for the file served there.
  auto ctx = context(publish("installer", kInstaller, "version:0.2.7", *keys_, false, "0.2.7",
                             "/redirect?to=" + plain));
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_THAT(log_messages(), ElementsAre("download of 0.2.7 failed: " + result.error().message));
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");

  // An address that is plain http from the start is still taken: the signature vouches for it.
  server_->put("plain.json", nlohmann::json{{"version", "0.2.7"},
                                            {"platforms",
                                             {{"linux-x86_64",
                                               {{"url", plain},
                                                {"signature", platform::encode_base64(keys_->sign(
                                                                  server_->www() / "installer",
                                                                  "version:0.2.7", false))}}}}}}
                                 .dump());
  auto taken = context("/files/plain.json");
  ASSERT_TRUE(check_for_update(taken));
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
}

// Without the CA file the client cannot verify the test server, so the check fails before any
// manifest is read.
TEST_F(UpdateRelease, UntrustedCertificateFailsTheCheck) {
  // A client that trusts only the system store must refuse the test CA's certificate.
  http_ = platform::make_http_client(updater_http_options("0.2.6"));
  auto ctx = context(publish_good());
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_THAT(log_messages(), ElementsAre("check failed: " + result.error().message));
}

// /stall/ paths never finish their body; the stall timeout of one second makes the download give
// up quickly.
TEST_F(UpdateRelease, StalledDownloadIsAbandoned) {
  auto ctx = context(
      publish("stalled", kInstaller, "version:0.2.7", *keys_, false, "0.2.7", "/stall/stalled"));
  // Quick bounds instead of the minute the program waits.
  ctx.bounds.download.stall_timeout_seconds = 1;
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, ::testing::HasSubstr("too slow"));
  EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kNoUpdate));
  EXPECT_THAT(log_messages(), ElementsAre("download of 0.2.7 failed: " + result.error().message));
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
}

// With a byte every half second the one-second stall timeout is never reached, so the three-second
// overall deadline is what ends the download.
TEST_F(UpdateRelease, TrickledDownloadEndsAtTheDeadline) {
  // One byte every half second keeps the stall timeout from ever firing.
  auto ctx = context(
      publish("trickled", kInstaller, "version:0.2.7", *keys_, false, "0.2.7", "/trickle/x"));
  ctx.bounds.download.stall_timeout_seconds = 1;
  ctx.bounds.download.overall_deadline = std::chrono::seconds(3);
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, ::testing::HasSubstr("timed out"));
  EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kNoUpdate));
  EXPECT_THAT(log_messages(), ElementsAre("download of 0.2.7 failed: " + result.error().message));
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
}

// Both cases serve 3 MiB against a 1 MiB cap, and 1024 * 1024 = 1048576 is the figure in the
// expected message.
TEST_F(UpdateRelease, OversizeDownloadIsRefused) {
  struct Case {
    const char* name;
    std::string download_path;
  };
  // The stated length is refused before the body comes; an unstated one once the cap is passed.
  const std::string big(3 * 1024 * 1024, 'x');
  // /files/big states its length, while /endless does not, so the cap must be enforced while the
  // body streams.
  const Case cases[] = {{"stated length", "/files/big"}, {"no stated length", "/endless"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_scripts();
    auto ctx =
        context(publish("big", big, "version:0.2.7", *keys_, false, "0.2.7", c.download_path));
    // Set after context() so it overrides the default in ctx.bounds for this run only.
    ctx.bounds.download.max_body_bytes = 1024 * 1024;
    const Result<void> result = check_for_update(ctx);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the response is larger than 1048576 bytes");
    EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kNoUpdate));
    EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
  }
}

// The /held/ download does not finish until /release is requested, which leaves the first check
// mid-download while the rest of the test runs.
TEST_F(UpdateRelease, SecondCheckDuringDownloadEndsAtOnce) {
  auto ctx =
      context(publish("held", kInstaller, "version:0.2.7", *keys_, false, "0.2.7", "/held/held"));
  Result<void> first_result;
  // found_.version() becomes set when the first check has found 0.2.7, before its download
  // completes; the loop yields until then.
  std::thread first([&] { first_result = check_for_update(ctx); });
  while (!found_.version()) std::this_thread::yield();

  const size_t requests = request_count();
  // The second check ends at once with success and makes no request of its own.
  EXPECT_TRUE(check_for_update(ctx));
  EXPECT_EQ(request_count(), requests);
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":false,"version":"0.2.7"})");
  // The install command has nothing to take while the download runs.
  auto launcher = platform::make_installer_launcher([](int) { ADD_FAILURE(); });
  EXPECT_EQ(install_update(
                ctx, [] { ADD_FAILURE(); }, [] { ADD_FAILURE(); }, *launcher)
                .error()
                .message,
            "no update is ready");

  // A separate client requests /release, which lets the held download finish so the first thread
  // can end.
  auto release = platform::make_http_client(updater_http_options("0.2.6", server_->ca_file()));
  ASSERT_TRUE(release->get(server_->url("/release"), "*/*", {}));
  first.join();
  EXPECT_TRUE(first_result);
  EXPECT_EQ(update_ready(found_, ready_).dump(), R"({"ready":true,"version":"0.2.7"})");
  EXPECT_THAT(scripts(), ElementsAre(kReadyFalse, kReadyTrue));
}

// Calls made by install_update, in order.
struct InstallCalls {
  std::vector<std::string> calls;
  std::vector<std::string> log_at_stop;  // update.log as stop_backend found it
  std::function<void()> stop_backend = [this] { calls.push_back("stop_backend"); };
  std::function<void()> restart = [this] { calls.push_back("restart"); };
  std::unique_ptr<platform::InstallerLauncher> launcher = platform::make_installer_launcher(
      [this](int code) { calls.push_back("exit " + std::to_string(code)); });
};

// Nothing is found or downloaded, so install_update refuses at once without calling anything or
// writing to the log.
TEST_F(UpdateRelease, InstallWithNothingReadyChangesNothing) {
  InstallCalls install;
  auto ctx = context("/status/204");
  const Result<void> result =
      install_update(ctx, install.stop_backend, install.restart, *install.launcher);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no update is ready");
  EXPECT_THAT(install.calls, IsEmpty());
  EXPECT_THAT(log_messages(), IsEmpty());
}

// A text file passes the signature check and becomes ready, but the launcher refuses it; the
// backend is then restarted instead of the process exiting.
TEST_F(UpdateRelease, InstallOfATextFileFailsAndRestarts) {
  auto ctx = context(publish_good("release notes, not a program\n"));
  ASSERT_TRUE(check_for_update(ctx));
  InstallCalls install;
  // Replaced so it also snapshots update.log at the moment the backend is stopped.
  install.stop_backend = [&] {
    install.calls.push_back("stop_backend");
    install.log_at_stop = log_messages();
  };
  const Result<void> result =
      install_update(ctx, install.stop_backend, install.restart, *install.launcher);
  ASSERT_FALSE(result);
  EXPECT_THAT(install.calls, ElementsAre("stop_backend", "restart"));
  // The backend is stopped only after the install has been recorded.
  EXPECT_THAT(install.log_at_stop, ElementsAre("version 0.2.7 downloaded", "installing 0.2.7"));
  EXPECT_THAT(log_messages(), ElementsAre("version 0.2.7 downloaded", "installing 0.2.7",
                                          "install failed: invalid updater binary format"));
  // The release is used up whatever the outcome.
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
  // The installer's temporary folder is removed after the failure, leaving temp_root_ empty.
  EXPECT_TRUE(std::filesystem::is_empty(temp_root_));
}

// The installer script writes its arguments to argv.txt, which shows exactly what the launched
// process received.
TEST_F(UpdateRelease, InstallOfAGoodInstallerStartsItAndExits) {
  const auto record = home_.path() / "argv.txt";
  // The installer writes its arguments one per line, then renames the file into place so that
  // the test never reads half of it.
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                             record.string() + "'\n";
  auto ctx = context(publish_good(script));
  // Each shell argument is passed whole: "two words" comes out as one line in the record.
  ctx.shell_arguments = {"--flag", "two words"};
  ASSERT_TRUE(check_for_update(ctx));
  InstallCalls install;
  install.stop_backend = [&] {
    install.calls.push_back("stop_backend");
    install.log_at_stop = log_messages();
  };
  ASSERT_TRUE(install_update(ctx, install.stop_backend, install.restart, *install.launcher));
  // A successful launch ends in exit with code 0 and never calls restart.
  EXPECT_THAT(install.calls, ElementsAre("stop_backend", "exit 0"));
  EXPECT_THAT(install.log_at_stop, ElementsAre("version 0.2.7 downloaded", "installing 0.2.7"));
  EXPECT_THAT(log_messages(), ElementsAre("version 0.2.7 downloaded", "installing 0.2.7"));

  // Waiting for the detached installer to finish its one line of work.
  for (int turn = 0; turn < 600 && !std::filesystem::exists(record); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The fixed flags come first, then "/ARGS", then the shell arguments in order.
  EXPECT_EQ(read_text(record), "/P\n/UPDATE\n/R\n/ARGS\n--flag\ntwo words\n");

  // One new private folder holding the installer under its release name, owner-only.
  std::vector<std::filesystem::path> folders(std::filesystem::directory_iterator(temp_root_), {});
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder_name = folders[0].filename().string();
  EXPECT_TRUE(folder_name.starts_with("Orivane-0.2.7-updater-")) << folder_name;
  // The folder name ends in six characters after the fixed prefix.
  EXPECT_EQ(folder_name.size(), std::string("Orivane-0.2.7-updater-").size() + 6);
  const auto installer = folders[0] / "Orivane-0.2.7-installer.run";
  EXPECT_EQ(read_text(installer), script);
  struct stat info {};
  ASSERT_EQ(::stat(installer.c_str(), &info), 0);
  // Only the owner may read, write or run the installer.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace orivane::updates
