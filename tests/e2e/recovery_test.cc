// The real program under Xvfb when what the studio stands on dies while it is shown: the backend
// (the status page comes back, the old port is granted nothing, a restart brings a new studio),
// the webview's content process (the studio is loaded again, within limits), and a service worker
// an earlier run left behind (it never answers for the studio).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/e2e_harness.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kStoppedAfterStart = "الباكند توقف أثناء العمل (exit code: 3).\n\n";
constexpr std::string_view kWebContentFailed =
    "صفحة الاستوديو توقفت أكثر من مرة خلال دقيقة واحدة. أعد تشغيل البرنامج لتكمل عملك.";





bool on_failed_status_page(const json& page) {
  return text(page, "url") == "orivane://app/index.html" && text(page, "msg_class") == "bad" &&
         member(page, "restart_hidden") == json(false);
}

// A free port on 127.0.0.1 (free when asked; nothing else in the test takes it).
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// "start pid=N ..." lines of the fake backend's record.
std::vector<int> started_pids(const std::vector<std::string>& record) {
  std::vector<int> pids;
  for (const auto& line : record) {
    if (line.starts_with("start pid=")) pids.push_back(std::stoi(line.substr(10)));
  }
  return pids;
}

// The parent and the short name of a process; {-1, ""} when it is gone.
std::pair<pid_t, std::string> parent_and_name(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {-1, ""};
  const auto open = line.find('('), close = line.rfind(')');
  std::istringstream rest(line.substr(close + 2));
  char state;
  pid_t parent = -1;
  rest >> state >> parent;
  return {parent, line.substr(open + 1, close - open - 1)};
}

// The webview's content processes started (at any depth) by `shell`.
std::vector<pid_t> web_processes_of(pid_t shell) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    auto [parent, comm] = parent_and_name(pid);
    if (!comm.starts_with("WebKitWebProces")) continue;
    for (pid_t up = parent; up > 1; up = parent_and_name(up).first) {
      if (up == shell) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

TEST(Recovery, BackendThatDiesWhileTheStudioIsShownBringsBackTheStatusPage) {
  ShellInstall shell({.environment = {"E2E_BACKEND_EXIT_AFTER_READY=3"}});
  shell.start();
  const json first = shell.wait_for_page(on_studio);
  const std::string first_search = text(probe(first), "search");

  shell.wait_for_backend_record([](const auto& r) { return r.size() >= 2; });
  const auto died = std::chrono::steady_clock::now();
  const json page = shell.wait_for_page(on_failed_status_page);
  const auto shown_after = std::chrono::steady_clock::now() - died;
  // The page is due within a second of the exit; printed, not asserted (a timing on a shared
  // machine proves nothing).
  std::printf("status page %lld ms after the backend's exit was recorded\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count()));
  const std::string message = text(page, "msg");
  EXPECT_TRUE(message.starts_with(kStoppedAfterStart)) << message;
  EXPECT_TRUE(message.ends_with("about to fail\norivane: the backend ended while the studio was "
                                "shown (exit code: 3)"))
      << "the log tail, the shell's note of the end last: " << message;
  EXPECT_EQ(member(page, "pick_hidden"), json(true));

  // Reaped: no zombie of it is left under the shell.
  const int backend_pid = started_pids(shell.backend_record()).at(0);
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(backend_pid)));

  // Its button restarts the program: a new backend, a new token.
  shell.drive("document.getElementById('restart').click()");
  shell.wait_for_page([&](const json& p) {
    return on_studio(p) && text(probe(p), "search") != first_search;
  });
  EXPECT_EQ(started_pids(shell.backend_record()).size(), 2u);
}

TEST(Recovery, PageAnotherProgramServesOnTheDeadBackendsPortCallsNothing) {
  ShellInstall shell({.environment = {"E2E_BACKEND_EXIT_AFTER_READY=1"}});
  shell.start();
  shell.wait_for_page(on_failed_status_page);
  const auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 2u);
  const int old_port = std::stoi(record[1].substr(record[1].find("port=") + 5));

  // Another program takes the freed port and serves the same page there.
  const pid_t other = spawn_process(
      {.argv = {"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(old_port),
                "--directory", (shell.temp().path() / "install/ui").string()},
       .stdout_file = "/dev/null",
       .stderr_file = "/dev/null"});
  ASSERT_GE(other, 0);
  // The server needs a moment to listen; the page asks until it answers.
  shell.drive("(function go() { fetch('http://127.0.0.1:" + std::to_string(old_port) +
              "/studio.html', {mode: 'no-cors'}).then(() => location.replace('http://127.0.0.1:" +
              std::to_string(old_port) + "/studio.html'), () => setTimeout(go, 100)); })()");
  shell.wait_for_page(on_studio);
  shell.drive("window.runAll()");
  const json called = shell.wait_for_page(
      [](const json& p) { return on_studio(p) && member(probe(p), "results").is_object(); });
  for (const auto& name : kCommands) {
    EXPECT_EQ(text(member(member(probe(called), "results"), name.c_str()), "rejection"),
              "command " + name + " not allowed")
        << name;
  }
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
}

TEST(Recovery, StudioIsReloadedAfterItsWebProcessDiesAndGivenUpAfterThreeReloadsInAMinute) {
  ShellInstall shell;
  const pid_t program = shell.start();
  shell.wait_for_page(on_studio);
  for (int death = 1; death <= 4; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    shell.drive("window.orivaneProbe.before_death = true");
    shell.wait_for_page(
        [](const json& p) { return member(probe(p), "before_death") == json(true); });
    const auto web = web_processes_of(program);
    ASSERT_FALSE(web.empty());
    for (pid_t pid : web) ::kill(pid, SIGKILL);
    if (death < 4) {
      // A fresh page: the mark set before the death is gone.
      shell.wait_for_page([](const json& p) {
        return on_studio(p) && member(probe(p), "before_death").is_null();
      });
    } else {
      const json page = shell.wait_for_page(on_failed_status_page);
      EXPECT_EQ(text(page, "msg"), kWebContentFailed);
    }
  }
  // The backend was left alone throughout.
  EXPECT_EQ(started_pids(shell.backend_record()).size(), 1u);
  EXPECT_EQ(shell.backend_record().size(), 1u) << "no stop";
}

// The status page's content process dies while it shows a failed start: the page comes back with
// the same message and its button, not with "preparing the program" and no way on.
TEST(Recovery, AStatusPageWhoseWebProcessDiesShowsItsFailureAgain) {
  ShellInstall shell({.data_dir_txt = "/nonexistent/orivane-e2e/stories"});
  const pid_t program = shell.start();
  const json failed = shell.wait_for_page([](const json& p) {
    return text(p, "msg_class") == "bad" && member(p, "pick_hidden") == json(false);
  });
  const std::string message = text(failed, "msg");
  shell.drive("window.orivaneProbe = {before_death: true}");
  shell.wait_for_page([](const json& p) { return member(probe(p), "before_death") == json(true); });
  const auto web = web_processes_of(program);
  ASSERT_FALSE(web.empty());
  for (pid_t pid : web) ::kill(pid, SIGKILL);
  const json again = shell.wait_for_page([&](const json& p) {
    return probe(p).is_null() && text(p, "url") == "orivane://app/index.html" &&
           text(p, "msg") == message;
  });
  EXPECT_EQ(text(again, "msg_class"), "bad");
  EXPECT_EQ(member(again, "pick_hidden"), json(false));
}

// An install as the Linux installer leaves it after an update: the test build as the version in
// use, with the fake backend and the test studio, and a kept earlier version named by `previous`.
// Answers the program to start.
fs::path install_with_kept_version(const TempDir& temp) {
  const fs::path install = temp.path() / "installed";
  const fs::path in_use = install / "versions/0.2.6.new";
  const fs::path kept = install / "versions/0.1.0.old";
  const fs::path source = ORIVANE_SOURCE_DIR;
  fs::create_directories(in_use / "backend");
  fs::create_directories(kept);
  std::ofstream(install / ".orivane-install").close();
  fs::copy_file(fs::path(ORIVANE_BINARY_DIR) / "orivane-e2e", in_use / "orivane-e2e");
  fs::copy_file(source / "tests/helpers/e2e_backend.py", in_use / "backend/run_server");
  fs::copy(source / "tests/helpers/e2e_ui", in_use / "ui", fs::copy_options::recursive);
  std::ofstream(kept / "orivane") << "#!/bin/sh\n";
  std::ofstream(kept / ".orivane-version") << "0.1.0\n";
  for (const fs::path& program :
       {in_use / "orivane-e2e", in_use / "backend/run_server", kept / "orivane"})
    fs::permissions(program, fs::perms::owner_all);
  fs::create_directory_symlink("versions/0.2.6.new", install / "current");
  fs::create_directory_symlink("versions/0.1.0.old", install / "previous");
  return in_use / "orivane-e2e";
}

// What the status page shows beyond the probe's own reading: the go-back button and the focus.
json status_page_buttons(ShellInstall& shell) {
  // The status page has no probe object of its own; an earlier reading is dropped.
  shell.drive("window.orivaneProbe = {}");
  shell.wait_for_page([](const json& p) { return probe(p) == json::object(); });
  return run_in_page(shell, "buttons",
                     "return {goBackHidden: document.getElementById('go-back').hidden, "
                     "focused: document.activeElement ? document.activeElement.id : ''};");
}

// A missing stories folder is no fault of the new version, and going back would not mend it: the
// folder button is offered and has the focus; going back is not offered.
TEST(Recovery, AMissingStoriesFolderOffersThePickButtonAndNoGoingBack) {
  TempDir layout;
  const fs::path program = install_with_kept_version(layout);
  ShellInstall shell({.data_dir_txt = "/nonexistent/orivane-e2e/stories", .program = program});
  shell.start();
  shell.wait_for_page([](const json& p) {
    return text(p, "msg_class") == "bad" && member(p, "pick_hidden") == json(false);
  });
  // Long enough for a go-back offer, which follows the message, to have come.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const json buttons = status_page_buttons(shell);
  EXPECT_EQ(buttons["goBackHidden"], json(true));
  EXPECT_EQ(buttons["focused"], json("pick"));
  EXPECT_TRUE(fs::is_symlink(layout.path() / "installed/previous"));
}

// The new version's backend dies before it is ready: that is the new version's fault, and going
// back is offered and focused.
TEST(Recovery, ABackendThatDiesBeforeItIsReadyOffersGoingBack) {
  TempDir layout;
  const fs::path program = install_with_kept_version(layout);
  fs::path backend = program.parent_path() / "backend/run_server";
  fs::remove(backend);
  std::ofstream(backend) << "#!/bin/sh\necho 'no studio today'\nexit 4\n";
  fs::permissions(backend, fs::perms::owner_all);
  ShellInstall shell({.program = program});
  shell.start();
  shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "bad"; });
  json offered;
  for (int attempt = 0; attempt < 50; ++attempt) {
    offered = status_page_buttons(shell);
    if (offered["goBackHidden"] == json(false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(offered["goBackHidden"], json(false));
  EXPECT_EQ(offered["focused"], json("go-back"));
}

// The window could not be made while the backend started, and the backend announced itself ready
// during the stop's grace: no studio was ever shown, so the version the update replaced stays.
TEST(Recovery, AStartWhoseWindowCannotBeMadeKeepsThePreviousVersion) {
  TempDir layout;
  const fs::path program = install_with_kept_version(layout);
  TempDir files;
  const auto record = files.path() / "backend-record";
  ShellInstall shell({.environment = {"E2E_BACKEND_RECORD=" + record.string(),
                                      "E2E_BACKEND_READY_DELAY=1",
                                      "ORIVANE_TEST_WINDOW_AFTER=" + record.string(),
                                      "ORIVANE_TEST_WINDOW_FAILURE=no display for the test",
                                      "ORIVANE_TEST_FATAL_REPORT=" +
                                          (files.path() / "fatal.txt").string()},
                      .program = program});
  const pid_t pid = shell.start();
  EXPECT_EQ(shell.wait_for_exit(pid), 1);
  // The backend did announce itself (its stop came after it), and was stopped.
  const auto lines = read_lines(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("stop")) << lines[1];
  EXPECT_TRUE(fs::is_symlink(layout.path() / "installed/previous"));
  EXPECT_TRUE(fs::exists(layout.path() / "installed/versions/0.1.0.old/.orivane-version"));
}

// Once the studio's page has loaded, the version the update replaced goes: whether the backend
// was ready while the status page was still loading (the studio then takes the place of a load
// the webview drops, which is no failed load) or after the status page had shown.
class StudioLoaded : public ::testing::TestWithParam<const char*> {};

TEST_P(StudioLoaded, RemovesThePreviousVersion) {
  TempDir layout;
  const fs::path program = install_with_kept_version(layout);
  ShellInstall shell(
      {.environment = {std::string("E2E_BACKEND_READY_DELAY=") + GetParam()}, .program = program});
  shell.start();
  shell.wait_for_page(on_studio);
  for (int attempt = 0; attempt < 100 && fs::exists(layout.path() / "installed/versions/0.1.0.old");
       ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(layout.path() / "installed/versions/0.1.0.old"));
  EXPECT_FALSE(fs::is_symlink(layout.path() / "installed/previous"));
}

INSTANTIATE_TEST_SUITE_P(Recovery, StudioLoaded, ::testing::Values("0", "2"), [](const auto& info) {
  return std::string(info.param) == "0" ? "BackendReadyAtOnce" : "BackendReadyAfterTheStatusPage";
});

TEST(Recovery, ServiceWorkerOfAnEarlierRunNeverAnswersForTheStudio) {
  const std::string port = std::to_string(free_port());
  ShellInstall shell({.environment = {"E2E_BACKEND_PORT=" + port}});
  pid_t first = shell.start();
  const std::string first_url = text(shell.wait_for_page(on_studio), "url");
  shell.drive(
      "localStorage.setItem('kept', 'yes'); navigator.serviceWorker.register('/sw.js')"
      ".then(() => navigator.serviceWorker.ready).then(() => { window.orivaneProbe.sw = 'ready'; "
      "}, (e) => { window.orivaneProbe.sw = String(e); })");
  const json registered = shell.wait_for_page([](const json& p) {
    return member(probe(p), "sw").is_string();
  });
  ASSERT_EQ(text(probe(registered), "sw"), "ready");
  // The worker does answer this address: a reload is its page, not the backend's.
  shell.drive("location.reload()");
  shell.wait_for_page([](const json& p) { return member(probe(p), "worker") == json(true); });

  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(first), 0);
  shell.start();
  // The new run's address (a new token): the probe file still holds the last run's page.
  const json page = shell.wait_for_page(
      [&](const json& p) { return on_studio(p) && text(p, "url") != first_url; });
  EXPECT_TRUE(member(probe(page), "worker").is_null()) << page.dump();
  EXPECT_EQ(text(page, "url").find(":" + port + "/"), std::string("http://127.0.0.1").size());
  shell.drive("window.orivaneProbe.kept = localStorage.getItem('kept')");
  shell.wait_for_page([](const json& p) { return text(probe(p), "kept") == "yes"; });
}

}  // namespace
}  // namespace orivane::testing
