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
