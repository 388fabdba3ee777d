// WinHTTP against the local HTTPS servers that tests/helpers/windows/https_servers.sh starts:
// "trusted" (its CA is in the Wine prefix's Root store) and "untrusted". Addressed by the name
// localhost, which their certificates carry as a DNS name.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/base64.h"
#include "support/temp_dir.h"
#include "updates/minisign.h"
#include "updates/updater.h"

namespace orivane::platform {
namespace {

namespace fs = std::filesystem;

// Exercises the platform HTTP client's get and download calls, and the update routine built on
// them, against fixture servers whose port files, served files and logs live under kServers. Each
// test builds a fresh client and reads the Result it returns. It checks that result against the
// served files on disk and against the servers' requests.log and sent.log, which sent_for parses.
// Download tests pass a Gathered sink that keeps every head and appends every chunk it is handed.
const fs::path kServers = ORIVANE_HTTPS_FIXTURE_DIR;

std::string origin(const std::string& server, const std::string& port_file = "port") {
  const std::string scheme = port_file == "port" ? "https" : "http";
  return scheme + "://localhost:" + testing::read_text(kServers / server / port_file);
}

// A refused certificate: ERROR_WINHTTP_SECURE_FAILURE on Windows, the secure channel's error on
// Wine.
bool is_tls_refusal(const std::string& message) {
  // Matching only the trailing code keeps the check independent of the wording that precedes it.
  return message.ends_with(" (os error 12175)") || message.ends_with(" (os error 12157)");
}
// ERROR_WINHTTP_TIMEOUT on Windows; Wine passes the socket's WSAETIMEDOUT on.
bool is_time_out(const std::string& message) {
  return message.ends_with(" (os error 12002)") || message.ends_with(" (os error 10060)");
}

// A new client on each call, with the user agent that the first test looks for in requests.log;
// the second member, empty here, is where the CA test passes an extra certificate file.
std::unique_ptr<HttpClient> client() { return make_http_client({"Orivane/0.2.6 (test)", {}}); }

// The manifest is fetched with https_only and must equal the served file byte for byte; the
// 300000-byte installer must then verify against the trusted server's minisign key and signature,
// so any truncated or altered body fails.
TEST(WinHttp, FetchesTheManifestAndASignedInstallerFromTheTrustedServer) {
  const auto manifest = client()->get(origin("trusted") + "/files/latest.json", "application/json",
                                      HttpLimits{.https_only = true});
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(manifest->body, testing::read_text(kServers / "trusted/www/latest.json"));

  const auto installer = client()->get(origin("trusted") + "/files/installer.exe",
                                       "application/octet-stream", HttpLimits{});
  ASSERT_TRUE(installer) << installer.error().message;
  ASSERT_EQ(installer->body.size(), 300000u);
  const auto key =
      updates::parse_minisign_public_key(testing::read_text(kServers / "trusted/release.pub"));
  const auto signature = updates::parse_minisign_signature(
      testing::read_text(kServers / "trusted/www/installer.exe.minisig"));
  ASSERT_TRUE(key && signature);
  EXPECT_TRUE(updates::verify_minisign(*key, *signature, installer->body));

  // The requests carried the client's name and the asked-for type.
  const std::string log = testing::read_text(kServers / "trusted/requests.log");
  // requests.log holds the path, user agent and Accept value separated by tabs, one request per
  // line.
  EXPECT_NE(log.find("/files/latest.json\tOrivane/0.2.6 (test)\tapplication/json\n"),
            std::string::npos)
      << log;
}

TEST(WinHttp, RefusesAServerItCannotTrust) {
  const auto refused =
      client()->get(origin("untrusted") + "/files/latest.json", "application/json", HttpLimits{});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_tls_refusal(refused.error().message)) << refused.error().message;
  // A refused handshake must end before any request reaches the server, so the untrusted server's
  // log may not mention the path.
  EXPECT_EQ(testing::read_text(kServers / "untrusted/requests.log").find("/files/latest.json"),
            std::string::npos)
      << "nothing was asked";
}

TEST(WinHttp, AnExtraCaIsTrustedBesideTheSystemRootsAndOnlyForItsOwnServers) {
  const auto with_its_ca = make_http_client({"Orivane/0.2.6 (test)", kServers / "untrusted/ca.pem"})
                               ->get(origin("untrusted") + "/files/missing", "*/*", HttpLimits{});
  ASSERT_TRUE(with_its_ca) << with_its_ca.error().message;
  EXPECT_EQ(with_its_ca->status, 404);

  // The system's roots still count with an extra CA given.
  const auto system_root = make_http_client({"Orivane/0.2.6 (test)", kServers / "untrusted/ca.pem"})
                               ->get(origin("trusted") + "/status/204", "*/*", HttpLimits{});
  ASSERT_TRUE(system_root) << system_root.error().message;
  EXPECT_EQ(system_root->status, 204);

  // Another CA vouches for nothing the untrusted server shows.
  const auto other_ca = make_http_client({"Orivane/0.2.6 (test)", kServers / "trusted/ca.pem"})
                            ->get(origin("untrusted") + "/status/204", "*/*", HttpLimits{});
  ASSERT_FALSE(other_ca);
  EXPECT_TRUE(is_tls_refusal(other_ca.error().message)) << other_ca.error().message;
}

TEST(WinHttp, FollowsRedirectsButNeverToPlainHttpWhenHttpsOnly) {
  const std::string target = origin("trusted", "http_port") + "/files/latest.json";
  // An https hop whose redirect target is the trusted server's plain-http port.
  const std::string hop = origin("trusted") + "/redirect?to=" + target;
  // With https_only, the step from https to http fails, and the message must mention "plain http".
  const auto refused = client()->get(hop, "application/json", HttpLimits{.https_only = true});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("plain http"), std::string::npos)
      << refused.error().message;

  // Without https_only the same chain is followed through to the plain-http file.
  const auto followed = client()->get(hop, "application/json", HttpLimits{});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  // A relative Location stays on the https origin, so https_only lets it through.
  const auto relative = client()->get(origin("trusted") + "/redirect?to=/files/latest.json",
                                      "application/json", HttpLimits{.https_only = true});
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(relative->body, testing::read_text(kServers / "trusted/www/latest.json"));
}

TEST(WinHttp, StatusCodesAreResponsesAndLimitsAreErrors) {
  // Error statuses come back as successful responses; only the client's own limits produce errors.
  const auto missing = client()->get(origin("trusted") + "/status/404", "*/*", HttpLimits{});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  const auto too_large = client()->get(origin("trusted") + "/files/installer.exe", "*/*",
                                       HttpLimits{.max_body_bytes = 1000});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message, "the response is larger than 1000 bytes");

  const auto stalled = client()->get(origin("trusted") + "/stall/latest.json", "*/*",
                                     HttpLimits{.stall_timeout_seconds = 1});
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(is_time_out(stalled.error().message)) << stalled.error().message;
}

// A path of the trusted server's /serve/ family for the installer, unique to this process: the
// server cuts a path's first whole answer only once, and lives for the whole test run.
std::string serve_path(const std::string& modes) {
  // For modes "ranges" and process 4242 this gives "/serve/ranges,p4242/installer.exe".
  return "/serve/" + modes + ",p" + std::to_string(::GetCurrentProcessId()) + "/installer.exe";
}

// The answers the trusted server noted for `path`: "Range or -<TAB>status<TAB>body bytes".
std::vector<std::string> sent_for(const std::string& path) {
  std::vector<std::string> answers;
  const std::string text = testing::read_text(kServers / "trusted/sent.log");
  // The last line is read even without a trailing newline: find returns npos, substr takes the
  // rest, and start jumps to the end.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // Requiring a tab after the path keeps one path from matching another that merely begins with
    // it; the tab itself is dropped from the kept text.
    if (line.starts_with(path + "\t")) answers.push_back(line.substr(path.size() + 1));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return answers;
}

// A sink that records every head passed to begin and appends every chunk passed to write, never
// failing either call.
class Gathered final : public HttpBodySink {
 public:
  Result<void> begin(const HttpHead& head) override {
    heads.push_back(head);
    return {};
  }
  Result<void> write(std::string_view bytes) override {
    body.append(bytes);
    return {};
  }
  std::vector<HttpHead> heads;
  std::string body;
};

TEST(WinHttp, AsksForTheRestOfAFileWhileItsValidatorHolds) {
  const std::string installer = testing::read_text(kServers / "trusted/www/installer.exe");
  const std::string path = serve_path("ranges");
  Gathered whole;
  // No range: a full 200 whose ETag and Last-Modified serve as the validator for the next request.
  const auto first = client()->download(origin("trusted") + path, "application/octet-stream",
                                        std::nullopt, HttpLimits{}, whole);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->content_length, installer.size());
  EXPECT_TRUE(first->etag.starts_with("\"")) << first->etag;
  EXPECT_EQ(first->last_modified, "Wed, 01 May 2024 10:00:00 GMT");
  EXPECT_EQ(whole.body, installer);
  ASSERT_EQ(whole.heads.size(), 1u);

  Gathered rest;
  const auto second = client()->download(origin("trusted") + path, "application/octet-stream",
                                         HttpRange{100000, first->etag}, HttpLimits{}, rest);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->status, 206);
  EXPECT_EQ(second->content_range, "bytes 100000-299999/300000");
  EXPECT_EQ(second->content_length, 200000u);
  EXPECT_EQ(rest.body, installer.substr(100000));

  // Another validator: the whole file again.
  Gathered again;
  // With a validator the server does not hold, it ignores the Range and sends the whole file as a
  // 200.
  const auto third = client()->download(origin("trusted") + path, "application/octet-stream",
                                        HttpRange{100000, "\"other\""}, HttpLimits{}, again);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(third->status, 200);
  EXPECT_EQ(again.body, installer);
  // sent.log must show, in order: no Range and 200 for all 300000 bytes, the range answered with
  // 206 and 200000 bytes, then the range refused with a full 200.
  EXPECT_EQ(sent_for(path), (std::vector<std::string>{"-\t200\t300000",
                                                      "bytes=100000-\t206\t200000",
                                                      "bytes=100000-\t200\t300000"}));
}

TEST(WinHttp, AConnectionClosedBeforeTheStatedLengthIsAnError) {
  Gathered half;
  // In "cut" mode the server closes before the stated length, so the download must fail.
  const auto cut = client()->download(origin("trusted") + serve_path("cut"),
                                      "application/octet-stream", std::nullopt, HttpLimits{}, half);
  ASSERT_FALSE(cut);
  // What arrived before the cut must be at most 150000 bytes and an exact prefix of the installer.
  EXPECT_LE(half.body.size(), 150000u);
  EXPECT_EQ(half.body, testing::read_text(kServers / "trusted/www/installer.exe")
                           .substr(0, half.body.size()));
}

// The update routine on Windows: a download cut half way is finished by the next run with the
// rest only, verified, and the page hears its progress up to the total.
TEST(WinHttpUpdate, ACutDownloadIsFinishedByTheNextRun) {
  testing::TempDir home;
  home.make_dir("com.orivane.app/logs");
  // Combines the cut mode with the slow mode on a process-unique path.
  const std::string path = serve_path("cut,slow");
  const std::string manifest_name = "resume-" + std::to_string(::GetCurrentProcessId()) + ".json";
  // The manifest names the process-unique serve path and carries the installer's minisign
  // signature in base64.
  const nlohmann::json manifest = {
      {"version", "0.2.7"},
      {"platforms",
       {{"windows-x86_64",
         {{"url", origin("trusted") + path},
          {"signature", encode_base64(testing::read_text(
                            kServers / "trusted/www/installer.exe.minisig"))}}}}}};
  {
    // The inner scope closes the stream, so the manifest is fully written before the update check
    // fetches it.
    std::ofstream out(kServers / "trusted/www" / manifest_name, std::ios::binary);
    out << manifest.dump();
  }
  const auto http = client();
  updates::FoundUpdate found;
  updates::ReadyUpdate ready;
  std::vector<nlohmann::json> progress;
  updates::UpdateContext context{
      .config = {.endpoint = origin("trusted") + "/files/" + manifest_name,
                 .pubkey_base64 =
                     encode_base64(testing::read_text(kServers / "trusted/release.pub")),
                 .current_version = "0.2.6",
                 .require_signed_version = true,
                 .allow_downgrades = false,
                 .install_mode = "passive"},
      .user_folders = {.profile = {}, .documents = {}, .app_data_root = home.path()},
      .identifier = "com.orivane.app",
      .http = *http,
      .found = found,
      .ready = ready,
      .evaluate_in_main = {},
      .product_name = "Orivane",
      .temp_root = home.path(),
      .shell_arguments = {},
      .system_root = {},
      .bounds = {},
      .deliver_news = {},
      .deliver_progress = [&](const nlohmann::json& p) { progress.push_back(p); },
  };
  // The first run fails at the cut but leaves update.partial holding the 150000 bytes it received.
  ASSERT_FALSE(updates::check_for_update(context));
  EXPECT_EQ(std::filesystem::file_size(home.path() / "com.orivane.app/update.partial"), 150000u);
  // Cleared so that only the resumed run's events are checked below.
  progress.clear();

  const Result<void> resumed = updates::check_for_update(context);
  ASSERT_TRUE(resumed) << resumed.error().message;
  auto taken = ready.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->installer, testing::read_text(kServers / "trusted/www/installer.exe"));
  // The second run asks only for bytes=150000- and gets 206 with the remaining 150000 bytes.
  EXPECT_EQ(sent_for(path),
            (std::vector<std::string>{"-\t200\t150000", "bytes=150000-\t206\t150000"}));
  ASSERT_GE(progress.size(), 2u);
  // Starting from 150000 means every event must report more than was already on disk, and each
  // must exceed the one before it.
  std::uint64_t last = 150000;
  for (const nlohmann::json& event : progress) {
    EXPECT_EQ(event["total"], 300000);
    EXPECT_GT(event["received"].get<std::uint64_t>(), last);
    last = event["received"].get<std::uint64_t>();
  }
  EXPECT_EQ(last, 300000u);
  // The partial file must be gone once the finished installer has been handed over.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.orivane.app/update.partial"));
}

}  // namespace
}  // namespace orivane::platform
