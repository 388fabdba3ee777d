// WinHTTP against the local HTTPS servers that tests/helpers/windows/https_servers.sh starts:
// "trusted" (its CA is in the Wine prefix's Root store) and "untrusted". Addressed by the name
// localhost, which their certificates carry as a DNS name.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "updates/minisign.h"

namespace orivane::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kServers = ORIVANE_HTTPS_FIXTURE_DIR;

std::string origin(const std::string& server, const std::string& port_file = "port") {
  const std::string scheme = port_file == "port" ? "https" : "http";
  return scheme + "://localhost:" + testing::read_text(kServers / server / port_file);
}

// A refused certificate: ERROR_WINHTTP_SECURE_FAILURE on Windows, the secure channel's error on
// Wine.
bool is_tls_refusal(const std::string& message) {
  return message.ends_with(" (os error 12175)") || message.ends_with(" (os error 12157)");
}
// ERROR_WINHTTP_TIMEOUT on Windows; Wine passes the socket's WSAETIMEDOUT on.
bool is_time_out(const std::string& message) {
  return message.ends_with(" (os error 12002)") || message.ends_with(" (os error 10060)");
}

std::unique_ptr<HttpClient> client() { return make_http_client({"Orivane/0.2.6 (test)", {}}); }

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
  EXPECT_NE(log.find("/files/latest.json\tOrivane/0.2.6 (test)\tapplication/json\n"),
            std::string::npos)
      << log;
}

TEST(WinHttp, RefusesAServerItCannotTrust) {
  const auto refused =
      client()->get(origin("untrusted") + "/files/latest.json", "application/json", HttpLimits{});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_tls_refusal(refused.error().message)) << refused.error().message;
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
  const std::string hop = origin("trusted") + "/redirect?to=" + target;
  const auto refused = client()->get(hop, "application/json", HttpLimits{.https_only = true});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("plain http"), std::string::npos)
      << refused.error().message;

  const auto followed = client()->get(hop, "application/json", HttpLimits{});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  const auto relative = client()->get(origin("trusted") + "/redirect?to=/files/latest.json",
                                      "application/json", HttpLimits{.https_only = true});
  ASSERT_TRUE(relative) << relative.error().message;
  EXPECT_EQ(relative->body, testing::read_text(kServers / "trusted/www/latest.json"));
}

TEST(WinHttp, StatusCodesAreResponsesAndLimitsAreErrors) {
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

}  // namespace
}  // namespace orivane::platform
