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
#include <optional>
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

// Copies what the demo studio lists of the "tlx-update" events (one list item each: the time,
// then the event's detail as JSON), the result of the last command called through `call`, and
// one page-storage item into window.orivaneProbe for the probe.
constexpr char kProbeScript[] =
    "window.call = (name) => window.orivane.invoke(name).then("
    "v => { window.called = {name, value: v}; }, e => { window.called = {name, rejection: "
    "String(e)}; });"
    "setInterval(() => { const lines = [...document.querySelectorAll('#events li')];"
    "window.orivaneProbe = {loaded: true, search: location.search, called: window.called || null,"
    "kept: localStorage.getItem('kept'), events: lines.map(li => JSON.parse("
    "li.textContent.slice(li.querySelector('time').textContent.length)))}; }, 100);";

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
  // Runs scripts/release for `version` into the server's folder, with `backend` packed in place
  // of the demo backend when given; its output goes to a log.
  void release(const std::string& version, const std::optional<fs::path>& backend = {}) {
    const fs::path log = keys_dir_.path() / ("release-" + version + ".log");
    std::vector<std::string> argv = {
        ORIVANE_SOURCE_DIR "/scripts/release", version, "--key",
        (keys_dir_.path() / "release.key").string(), "--out", server_.www().string(),
        "--base-url", server_.url("/files"), "--build-dir", ORIVANE_BINARY_DIR "/release-test",
        "--platforms", "linux", "--test-build", "--quick-build"};
    if (backend) argv.insert(argv.end(), {"--test-backend", backend->string()});
    const int code = wait_for_exit_code(spawn_process(
        {.argv = argv,
         .environment = environment_with({"HOME=" + keys_dir_.path().string()}),
         .stdin_file = "/dev/null",
         .stdout_file = log,
         .stderr_to_stdout = true}));
    ASSERT_EQ(code, 0) << read_text(log);
  }

  // Runs the Linux installer of `version` from the server's folder with `flags`, in the
  // environment of `shell`.
  void install(ShellInstall& shell, const std::string& version,
               const std::vector<std::string>& flags) {
    std::vector<std::string> argv = {
        (server_.www() / ("Orivane-" + version + "-linux-x86_64.run")).string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    const fs::path log = shell.temp().path() / ("install-" + version + ".log");
    const int code = wait_for_exit_code(spawn_process({.argv = argv,
                                                       .environment = shell.environment(),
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

// The starts of the demo backend that backend.log records, as {version, stories folder}.
std::vector<std::pair<std::string, std::string>> backend_starts(ShellInstall& shell) {
  std::vector<std::pair<std::string, std::string>> starts;
  for (const std::string& line : read_lines(shell.app_data_dir() / "logs/backend.log")) {
    const auto at = line.find("run_server: version ");
    const auto stories = line.find(", stories ");
    if (at == std::string::npos || stories == std::string::npos) continue;
    const std::string version = line.substr(at + 20, line.find(',', at) - at - 20);
    starts.emplace_back(version, line.substr(stories + 10));
  }
  return starts;
}

// The go-back button of the status page, as the page shows it ("" while it is hidden).
constexpr char kGoBackProbe[] =
    "setInterval(() => { const b = document.getElementById('go-back');"
    "window.orivaneProbe = {go_back: b && !b.hidden ? b.textContent : ''}; }, 100);";

// N+1 does not start (its backend exits 1 before its readiness line): the failed-start page
// offers N, which comes back running on the same stories folder, and N+1's files go. A later good
// version keeps N the same way and removes it once its studio has been shown.
TEST_F(ReleaseUpdate, ANextVersionThatDoesNotStartGoesBackAndAGoodOneRemovesThePrevious) {
  constexpr char kVersionAfter[] = "1.4.2";
  MinisignKeys keys(keys_dir_, "release");
  ASSERT_TRUE(server_.ready());
  const fs::path failing = keys_dir_.path() / "failing-backend";
  fs::create_directories(failing);
  {
    std::ofstream script(failing / "run_server");
    script << "#!/bin/sh\necho \"run_server: cannot open the library of $TLX_VERSION\" >&2\n"
              "exit 1\n";
  }
  fs::permissions(failing / "run_server", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(release(kVersionN));
  ASSERT_NO_FATAL_FAILURE(release(kVersionNext, failing));
  ASSERT_NO_FATAL_FAILURE(release(kVersionAfter));

  const fs::path folder = install_dir_.path() / "installed";
  ShellInstall shell({.program = folder / "current/orivane"});
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      for (pid_t pid : programs_in(folder)) ::kill(pid, SIGKILL);
    }
  } cleanup{folder};

  // N runs once and is closed.
  ASSERT_NO_FATAL_FAILURE(install(shell, kVersionN, {"/S", "/D=" + folder.string()}));
  const fs::path version_n = folder / fs::read_symlink(folder / "current");
  pid_t pid = shell.start();
  studio_of(shell, kVersionN);
  shell.drive("localStorage.setItem('kept', 'written by " + std::string(kVersionN) + "')");
  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(pid), 0);

  // N+1 replaces N and keeps it; it starts, but its backend fails.
  ASSERT_NO_FATAL_FAILURE(install(shell, kVersionNext, {"/P", "/UPDATE"}));
  const fs::path version_next = folder / fs::read_symlink(folder / "current");
  EXPECT_EQ(folder / fs::read_symlink(folder / "previous"), version_n);
  pid = shell.start();
  json page = shell.wait_for_page([](const json& page) {
    return member(page, "url") == "orivane://app/index.html" && member(page, "msg").is_string() &&
           member(page, "msg").get<std::string>().find("(exit code: 1).") != std::string::npos;
  });
  shell.drive(kGoBackProbe);
  page = shell.wait_for_page([](const json& page) {
    return member(member(page, "probe"), "go_back").is_string() &&
           !member(member(page, "probe"), "go_back").get<std::string>().empty();
  });
  EXPECT_EQ(page["probe"]["go_back"], std::string("ارجع إلى الإصدار ") + kVersionN);
  EXPECT_THAT(page["msg"].get<std::string>(), HasSubstr("cannot open the library of 1.4.1"));
  EXPECT_EQ(programs_in(folder), std::vector<pid_t>{pid});

  // The button: N is back, from the same folder, on the same stories folder and page storage;
  // N+1's files are gone and nothing is kept any more.
  shell.drive("document.getElementById('go-back').click()");
  page = studio_of(shell, kVersionN);
  EXPECT_EQ(page["probe"]["kept"], std::string("written by ") + kVersionN);
  EXPECT_EQ(folder / fs::read_symlink(folder / "current"), version_n);
  EXPECT_FALSE(fs::exists(version_next));
  EXPECT_FALSE(fs::is_symlink(folder / "previous"));
  auto starts = backend_starts(shell);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].first, kVersionN);
  EXPECT_EQ(starts[1], starts[0]);
  EXPECT_EQ(programs_in(folder), std::vector<pid_t>{pid});  // N in the process N+1 was
  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(pid), 0);

  // A good version after N keeps N until its studio has been shown, then removes it.
  ASSERT_NO_FATAL_FAILURE(install(shell, kVersionAfter, {"/P", "/UPDATE"}));
  EXPECT_EQ(folder / fs::read_symlink(folder / "previous"), version_n);
  pid = shell.start();
  studio_of(shell, kVersionAfter);
  const auto removed = std::chrono::steady_clock::now() + kE2eDeadline;
  while (fs::exists(version_n) && std::chrono::steady_clock::now() < removed)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(version_n)) << read_text(shell.temp().path() / "shell.log");
  EXPECT_FALSE(fs::is_symlink(folder / "previous"));
  std::vector<std::string> versions;
  for (const auto& entry : fs::directory_iterator(folder / "versions"))
    versions.push_back(entry.path().filename().string());
  EXPECT_THAT(versions, ElementsAre(fs::read_symlink(folder / "current").filename().string()));
  starts = backend_starts(shell);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[2].first, kVersionAfter);
  EXPECT_EQ(starts[2].second, starts[0].second);
  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(pid), 0);
}

}  // namespace
}  // namespace orivane::testing
