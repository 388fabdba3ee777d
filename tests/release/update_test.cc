// Version N becomes version N+1 on a user's machine, for real: both are made by scripts/release
// (signed with a key made here, which both builds trust), N is installed by its own installer and
// runs under Xvfb with the demo backend and studio, and a local HTTPS server serves the release
// folder. A tampered N+1 is refused while N keeps running; the genuine one is found, downloaded,
// installed by the installer the updater starts, and comes back as N+1 on the same user data.
//
// The releases pack the test build of the program (its probe, drive file and the extra CA for the
// local server); their update endpoint and trusted key are the ones scripts/release compiles in.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/update_fixtures.h"
#include "support/child_process.h"
#include "support/e2e_harness.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr char kVersionN[] = "1.4.0";
constexpr char kVersionNext[] = "1.4.1";

// Copies what the demo studio lists of the "tlx-update" events, the result of the last command
// called through `call`, and one page-storage item into window.orivaneProbe for the probe.
constexpr char kProbeScript[] =
    "window.call = (name) => window.orivane.invoke(name).then("
    "v => { window.called = {name, value: v}; }, e => { window.called = {name, rejection: "
    "String(e)}; });"
    "setInterval(() => { const text = document.getElementById('events').textContent;"
    "window.orivaneProbe = {loaded: true, search: location.search, called: window.called || null,"
    "kept: localStorage.getItem('kept'), events: text.split('\\n').filter(Boolean)"
    ".map(l => JSON.parse(l.slice(l.indexOf('  ') + 2)))}; }, 100);";

const json& member(const json& object, const char* key) {
  static const json kNone;
  if (!object.is_object()) return kNone;
  auto found = object.find(key);
  return found != object.end() ? *found : kNone;
}

// The studio of `version`, with the probe script running in it.
json studio_of(ShellInstall& shell, const std::string& version) {
  const std::string marker = "/studio.html?v=" + version + "&";
  shell.wait_for_page([&](const json& page) {
    return member(page, "url").is_string() &&
           member(page, "url").get<std::string>().find(marker) != std::string::npos;
  });
  shell.drive(kProbeScript);
  return shell.wait_for_page(
      [](const json& page) { return member(member(page, "probe"), "loaded") == json(true); });
}

std::vector<json> events(const json& page) {
  std::vector<json> list;
  for (const json& event : member(member(page, "probe"), "events")) list.push_back(event);
  return list;
}

json news(bool ready, const std::string& version) {
  return json{{"ready", ready}, {"version", version}};
}

// The programs running from `folder` (found by their executable), so that the one the installer
// started, which is not this test's child, can be ended by its id.
std::vector<pid_t> programs_in(const fs::path& folder) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (!error && exe.string().starts_with(folder.string() + "/"))
      pids.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return pids;
}

class ReleaseUpdate : public ::testing::Test {
 protected:
  // Runs scripts/release for `version` into the server's folder; its output goes to a log.
  void release(const std::string& version) {
    const fs::path log = keys_dir_.path() / ("release-" + version + ".log");
    const int code = wait_for_exit_code(spawn_process(
        {.argv = {ORIVANE_SOURCE_DIR "/scripts/release", version, "--key",
                  (keys_dir_.path() / "release.key").string(), "--out", server_.www().string(),
                  "--base-url", server_.url("/files"), "--build-dir",
                  ORIVANE_BINARY_DIR "/release-test", "--platforms", "linux", "--test-build"},
         .environment = environment_with({"HOME=" + keys_dir_.path().string()}),
         .stdin_file = "/dev/null",
         .stdout_file = log,
         .stderr_to_stdout = true}));
    ASSERT_EQ(code, 0) << read_text(log);
  }

  TempDir keys_dir_;
  TempDir install_dir_;
  UpdateServer server_;
};

TEST_F(ReleaseUpdate, VersionNBecomesTheNextThroughItsOwnInstallerAndATamperedOneIsRefused) {
  MinisignKeys keys(keys_dir_, "release");
  ASSERT_TRUE(server_.ready());
  ASSERT_NO_FATAL_FAILURE(release(kVersionN));
  ASSERT_NO_FATAL_FAILURE(release(kVersionNext));
  const json manifest = json::parse(read_text(server_.www() / "latest.json"));
  EXPECT_EQ(manifest["version"], kVersionNext);
  const fs::path next_installer =
      server_.www() / (std::string("Orivane-") + kVersionNext + "-linux-x86_64.run");
  EXPECT_EQ(manifest["platforms"]["linux-x86_64"]["url"],
            server_.url("/files/" + next_installer.filename().string()));

  // N+1 tampered with: one byte of its installer changed after signing.
  const std::string genuine = read_text(next_installer);
  std::string tampered = genuine;
  tampered[tampered.size() / 2] ^= 0x01;
  server_.put(next_installer.filename().string(), tampered);

  // N, installed by its own installer into a folder of this test.
  const fs::path folder = install_dir_.path() / "installed";
  ShellInstall shell({.environment = {"ORIVANE_TEST_CA_FILE=" + server_.ca_file().string(),
                                      "ORIVANE_TEST_UPDATE_ENDPOINT="},
                      .program = folder / "current/orivane"});
  const pid_t installing = spawn_process(
      {.argv =
           {(server_.www() / (std::string("Orivane-") + kVersionN + "-linux-x86_64.run")).string(),
            "/S", "/D=" + folder.string()},
       .environment = shell.environment(),
       .stdin_file = "/dev/null",
       .stdout_file = shell.temp().path() / "install.log",
       .stderr_to_stdout = true});
  ASSERT_EQ(wait_for_exit_code(installing), 0) << read_text(shell.temp().path() / "install.log");

  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      for (pid_t pid : programs_in(folder)) ::kill(pid, SIGKILL);
    }
  } cleanup{folder};

  const pid_t pid = shell.start();
  json page = studio_of(shell, kVersionN);
  shell.drive("localStorage.setItem('kept', 'written by " + std::string(kVersionN) + "')");

  // The automatic check finds N+1, downloads it and refuses its signature.
  page = shell.wait_for_page([](const json& page) { return events(page).size() >= 2; });
  EXPECT_THAT(events(page), ElementsAre(news(false, kVersionNext), json()));
  const fs::path update_log = shell.app_data_dir() / "logs/update.log";
  EXPECT_THAT(read_text(update_log),
              HasSubstr(std::string("download of ") + kVersionNext + " failed: "));
  shell.drive("call('install_update')");
  page = shell.wait_for_page(
      [](const json& page) { return member(member(page, "probe"), "called").is_object(); });
  EXPECT_EQ(page["probe"]["called"]["rejection"], "no update is ready");
  EXPECT_EQ(page["probe"]["kept"], std::string("written by ") + kVersionN);
  EXPECT_THAT(std::string(page["url"]), HasSubstr(std::string("v=") + kVersionN + "&"));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "N stopped running";

  // The genuine N+1: found on demand, ready, installed.
  server_.put(next_installer.filename().string(), genuine);
  shell.drive("call('check_for_update')");
  page = shell.wait_for_page([](const json& page) {
    return events(page).size() >= 4 &&
           member(member(member(page, "probe"), "called"), "name") == "check_for_update";
  });
  EXPECT_THAT(events(page), ElementsAre(news(false, kVersionNext), json(),
                                        news(false, kVersionNext), news(true, kVersionNext)));
  EXPECT_EQ(page["probe"]["called"]["value"], json());
  shell.drive("call('install_update')");
  EXPECT_EQ(shell.wait_for_exit(pid), 0);

  // What comes back is N+1, from the same folder, on the same stories folder and page storage.
  page = studio_of(shell, kVersionNext);
  EXPECT_EQ(page["probe"]["kept"], std::string("written by ") + kVersionN);
  EXPECT_TRUE(fs::read_symlink(folder / "current")
                  .string()
                  .starts_with(std::string("versions/") + kVersionNext + "."));
  const std::vector<pid_t> running = programs_in(folder);
  EXPECT_EQ(running.size(), 1u);  // the shell; the demo backend runs under python3

  std::vector<std::string> stories;
  for (const std::string& line : read_lines(shell.app_data_dir() / "logs/backend.log")) {
    const auto at = line.find(", stories ");
    if (line.find("run_server: version ") != std::string::npos && at != std::string::npos)
      stories.push_back(line.substr(line.find("version ")));
  }
  ASSERT_EQ(stories.size(), 2u);
  const std::string folder_n = stories[0].substr(stories[0].find(", stories "));
  EXPECT_TRUE(stories[0].starts_with(std::string("version ") + kVersionN + ","));
  EXPECT_TRUE(stories[1].starts_with(std::string("version ") + kVersionNext + ","));
  EXPECT_EQ(stories[1].substr(stories[1].find(", stories ")), folder_n);
  EXPECT_THAT(read_lines(update_log),
              Contains(HasSubstr(std::string("installing ") + kVersionNext)));

  // The user closes N+1; it stops its backend and ends.
  shell.drive("#close-window");
  const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
  while (!programs_in(folder).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(programs_in(folder).empty());
}

}  // namespace
}  // namespace orivane::testing
