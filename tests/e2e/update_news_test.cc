// The update routine with the real window: a signed release on a local HTTPS server reaches the
// studio as "tlx-update" events and through update_ready.
#include <gtest/gtest.h>

#include "helpers/update_fixtures.h"
#include "platform/base64.h"
#include "support/e2e_harness.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

using nlohmann::json;


TEST(UpdateNews, AReleaseFoundAfterStartUpReachesTheStudio) {
  TempDir keys_dir;
  MinisignKeys keys(keys_dir, "release");
  UpdateServer server;
  ASSERT_TRUE(server.ready());
  // The "installer" records that it ran, with its arguments.
  const auto installer =
      server.put("installer", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$E2E_INSTALLER_RECORD\"\n");
  const std::string signature = keys.sign(installer, "timestamp:1\tversion:0.3.0");
  json manifest = {{"version", "0.3.0"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"url", server.url("/files/installer")},
                       {"signature", platform::encode_base64(signature)}}}}}};
  server.put("latest.json", manifest.dump());

  TempDir record_dir;
  const auto installer_record = record_dir.path() / "installer-ran";
  ShellInstall shell({.environment = {
                          "E2E_INSTALLER_RECORD=" + installer_record.string(),
                          "ORIVANE_TEST_CA_FILE=" + server.ca_file().string(),
                          "ORIVANE_TEST_UPDATE_ENDPOINT=" + server.url("/files/latest.json"),
                          "ORIVANE_TEST_UPDATE_PUBKEY=" + keys.public_key_base64(),
                      }});
  pid_t pid = shell.start();
  // The automatic check runs a few seconds after the studio is shown.
  json events = shell.wait_for_page([](const json& page) {
    return member(member(page, "probe"), "events").size() >= 2;
  })["probe"]["events"];
  EXPECT_EQ(events, json::parse(R"([{"ready":false,"version":"0.3.0"},
                                    {"ready":true,"version":"0.3.0"}])"));

  shell.drive("runAll(['update_ready', 'check_for_update'])");
  json results = shell.wait_for_page([](const json& page) {
    return member(member(page, "probe"), "results").is_object();
  })["probe"]["results"];
  EXPECT_EQ(results["update_ready"], json::parse(R"({"value":{"ready":true,"version":"0.3.0"}})"));
  // Nothing newer than the release just made ready: the check ends without error.
  EXPECT_EQ(results["check_for_update"], json::parse(R"({"value":null})"));

  // Installing stops the backend, starts the installer and ends the program.
  shell.drive("runAll(['install_update'])");
  EXPECT_EQ(shell.wait_for_exit(pid), 0);
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_TRUE(record[1].starts_with("stop"));
  for (int turn = 0; turn < 1200 && !std::filesystem::exists(installer_record); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(installer_record));
}

}  // namespace
}  // namespace orivane::testing
