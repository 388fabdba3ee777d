// The Windows test build in a real WebView2 window, with the fake backend and the test pages:
// what the fake WebView2 objects of webview2_host_test cannot show (the custom scheme and its
// requests, the bridge script in a real page, the real navigation and frame events, the dialogs'
// seams on the real message loop, closing, single instance). Every check reads back what the
// page shows through the test build's probe.
//
// Without a WebView2 Runtime (Wine has none) every case is skipped, with the reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>

#include "platform/base64.h"
#include "support/windows_process.h"
#include "support/page_probe.h"
#include "windows/real/real_shell.h"

namespace orivane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kStatusPageUrl = "orivane://app/index.html";
constexpr std::string_view kPreparing = "جاري تجهيز البرنامج…";
constexpr std::string_view kMissingFolderPrefix = "مجلد القصص غير موجود: ";

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = webview2_runtime_missing()) GTEST_SKIP() << *missing;
  }
};



json studio(RealShell& shell) { return shell.wait_for_page(on_studio); }

json results_of_run_all(RealShell& shell) {
  shell.drive("runAll()");
  return shell.wait_for_page(
      [](const json& p) { return member(probe(p), "results").is_object(); })["probe"]["results"];
}

json expected_refusals() {
  json refused = json::object();
  for (const auto& name : kCommands)
    refused[name] = json({{"rejection", "command " + name + " not allowed"}});
  return refused;
}

TEST_F(RealWindow, TheStatusPageShowsItsArabicTextUntilTheStudioLoads) {
  RealShell shell({.environment = {{"E2E_BACKEND_READY_DELAY", "5"}}});
  shell.start();
  json page = shell.wait_for_page([](const json& p) { return text(p, "url") == kStatusPageUrl; });
  EXPECT_EQ(text(page, "msg"), kPreparing) << page.dump();
  EXPECT_EQ(page["pick_hidden"], json(true));

  page = studio(shell);
  // The fake backend hands out the studio only for the right token, so a loaded studio proves it.
  const std::string search = text(probe(page), "search");
  const std::string version_part = std::string("?v=") + ORIVANE_VERSION + "&t=";
  EXPECT_TRUE(search.starts_with(version_part) &&
              std::regex_match(search.substr(version_part.size()), std::regex("[0-9a-f]{64}")))
      << page.dump();
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find("data=" + shell.stories_dir()), std::string::npos) << record[0];
  EXPECT_NE(record[0].find(std::string("version=") + ORIVANE_VERSION), std::string::npos);
}

TEST_F(RealWindow, EveryCommandAnswersTheStudio) {
  RealShell shell;
  shell.start();
  studio(shell);
  json results = results_of_run_all(shell);
  EXPECT_EQ(results["update_ready"], json({{"value", nullptr}}));
  // The test endpoint refuses connections, so the check rejects with the transfer's error text.
  EXPECT_TRUE(results["check_for_update"].contains("rejection")) << results.dump();
  EXPECT_EQ(results["let_open_in_front"], json({{"value", nullptr}}));
  EXPECT_EQ(results["install_update"], json({{"rejection", "no update is ready"}}));
  EXPECT_EQ(results["choose_data_folder"], json({{"value", nullptr}}));  // picker cancelled
  EXPECT_EQ(results["apply_data_folder"], json({{"rejection", "no folder was picked"}}));
  EXPECT_EQ(results["no_such_command"], json({{"rejection", "command no_such_command not found"}}));
}

// A page on another local port (the fake backend's second listener) stays in the window, as any
// 127.0.0.1 page does, but the commands belong to the port the backend announced.
TEST_F(RealWindow, APageOnAnotherLocalPortMayCallNothing) {
  RealShell shell;
  shell.start();
  const std::string studio_host = text(probe(studio(shell)), "host");
  shell.drive(
      "location.href = '/second-port?to=' + encodeURIComponent('/studio.html' + location.search)");
  shell.wait_for_page([&](const json& p) {
    const std::string host = text(probe(p), "host");
    return host.starts_with("127.0.0.1:") && host != studio_host;
  });
  json results = results_of_run_all(shell);
  for (const auto& name : kCommands) EXPECT_EQ(results[name], expected_refusals()[name]) << name;
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{});
}

TEST_F(RealWindow, AFrameOfAnotherOriginInsideTheStudioMayCallNothing) {
  RealShell shell;
  shell.start();
  studio(shell);
  shell.drive("addFrame('http://localhost:' + location.port + '/frame.html')");
  json frame = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "frame").is_object(); })["probe"]["frame"];
  EXPECT_EQ(frame, frame_refusals());
}

// WebView2 names a frame's address, never its origin, which a sandboxed frame of the studio's own
// address does not share: a frame's own calls are refused, and a frame of the studio's origin
// calls through the studio's bridge (parent.orivane), which it can reach.
TEST_F(RealWindow, AFrameCallsOnlyThroughTheStudiosBridge) {
  RealShell shell;
  shell.start();
  studio(shell);
  shell.drive("addFrame('/frame.html')");
  json frame = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "frame").is_object(); })["probe"]["frame"];
  EXPECT_EQ(frame, frame_refusals());
  shell.drive(
      "document.querySelector('iframe').contentWindow.parent.orivane.invoke('update_ready')"
      ".then((v) => { window.orivaneProbe.throughStudio = {value: v}; })");
  json page = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "throughStudio").is_object(); });
  EXPECT_EQ(member(probe(page), "throughStudio"), json({{"value", nullptr}}));
}

TEST_F(RealWindow, OutsideLinksAndWindowOpenGoToTheBrowserAndTheStudioStays) {
  RealShell shell;
  shell.start();
  const std::string studio_url = text(studio(shell), "url");
  const std::string origin = studio_url.substr(0, studio_url.find("/studio.html"));
  shell.drive("window.orivaneProbe.marker = 'still here'");
  shell.drive("document.getElementById('external').click()");
  shell.drive("window.open('http://127.0.0.1:' + location.port + '/other.html')");
  shell.drive("window.open('https://example.invalid/opened')");

  auto opened = shell.wait_for_opened_urls(3);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened,
            (std::vector<std::string>{origin + "/other.html", "https://example.invalid/from-link",
                                      "https://example.invalid/opened"}));
  json page = shell.wait_for_page([](const json&) { return true; });
  EXPECT_EQ(text(page, "url"), studio_url);
  EXPECT_EQ(text(probe(page), "marker"), "still here");
}

TEST_F(RealWindow, TheMissingFolderPagesButtonRestartsOnThePickedFolder) {
  TempDir picked_parent;
  const std::string picked = utf8_path(picked_parent.make_dir("stories"));
  const std::string missing = utf8_path(picked_parent.path() / "gone" / "stories");
  RealShell shell({.data_dir_txt = missing, .pick = picked});
  shell.start();
  json page = shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "bad"; });
  EXPECT_EQ(text(page, "url"), kStatusPageUrl);
  EXPECT_TRUE(text(page, "msg").starts_with(kMissingFolderPrefix)) << text(page, "msg");
  EXPECT_EQ(page["pick_hidden"], json(false));
  EXPECT_TRUE(shell.backend_record().empty());

  shell.drive("document.getElementById('pick').click()");
  studio(shell);
  EXPECT_EQ(read_text(shell.app_data_dir() / "data_dir.txt"), picked);
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find("data=" + picked), std::string::npos) << record[0];
}

TEST_F(RealWindow, ClosingTheWindowStopsTheBackend) {
  RealShell shell;
  ShellProcess process = shell.start();
  studio(shell);
  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(process), 0u);
  // Read at once: the program stopped its backend before it ended.
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_TRUE(record[1].starts_with("stop")) << record[1];
}

TEST_F(RealWindow, ALaterStartHandsOverAndEndsWithoutASecondBackend) {
  RealShell shell;
  ShellProcess first = shell.start();
  studio(shell);
  ShellProcess later = shell.start({"https://example.invalid/argument"});
  EXPECT_EQ(shell.wait_for_exit(later), 0u);
  EXPECT_EQ(shell.backend_record().size(), 1u);
  EXPECT_TRUE(shell.running(first));
  // The first window is still the studio.
  EXPECT_TRUE(on_studio(shell.wait_for_page([](const json&) { return true; })));
}

// Python 3 for the update server, as the Windows machine has it: the py launcher, else python.exe.
std::optional<std::pair<fs::path, std::vector<std::string>>> python3() {
  for (const auto& [name, args] :
       {std::pair<const wchar_t*, std::vector<std::string>>{L"py.exe", {"-3"}},
        {L"python.exe", {}}}) {
    wchar_t found[MAX_PATH];
    if (::SearchPathW(nullptr, name, nullptr, MAX_PATH, found, nullptr) != 0)
      return std::make_pair(fs::path(found), args);
  }
  return std::nullopt;
}

// The update routine with the real window, over WinHTTP: a signed release on a local HTTPS server
// (certificate and signature made on the build machine, tests/helpers/windows/update_fixture.sh)
// reaches the studio as "tlx-update" events.
TEST_F(RealWindow, AReleaseOnALocalHttpsServerReachesTheStudioAsTlxUpdate) {
  constexpr char kOffered[] = "99.0.0";  // the version the fixture's installer is signed for
  const fs::path fixture = battery_folder() / "update-fixture";
  auto python = python3();
  if (!python) GTEST_SKIP() << "the update server needs Python 3 (py.exe or python.exe on PATH)";
  TempDir www;
  for (const char* name : {"server.pem", "server.key", "installer.exe"})
    fs::copy_file(fixture / name, www.path() / name);
  std::vector<std::string> args = python->second;
  args.push_back(utf8_path(battery_folder() / "update_server.py"));
  args.push_back(utf8_path(www.path()));
  HelperProcess server = start_helper(python->first, args);
  const auto port = server.read_line(std::chrono::seconds(60));
  ASSERT_TRUE(port && !port->empty()) << "the update server did not start";
  const std::string base = "https://localhost:" + *port;
  json manifest = {
      {"version", kOffered},
      {"platforms",
       {{"windows-x86_64-nsis",
         {{"url", base + "/installer.exe"},
          {"signature", platform::encode_base64(read_text(fixture / "installer.exe.minisig"))}}}}}};
  www.write("latest.json", manifest.dump());

  RealShell shell(
      {.environment = {{"ORIVANE_TEST_CA_FILE", utf8_path(fixture / "ca.pem")},
                       {"ORIVANE_TEST_UPDATE_ENDPOINT", base + "/latest.json"},
                       {"ORIVANE_TEST_UPDATE_PUBKEY", read_text(fixture / "pubkey.b64")}}});
  shell.start();
  // The automatic check runs a few seconds after the studio is shown.
  json events = shell.wait_for_page([](const json& page) {
    return member(probe(page), "events").size() >= 2;
  })["probe"]["events"];
  EXPECT_EQ(events, json::parse(std::string(R"([{"ready":false,"version":")") + kOffered +
                                R"("},{"ready":true,"version":")" + kOffered + R"("}])"));
}

}  // namespace
}  // namespace orivane::testing
