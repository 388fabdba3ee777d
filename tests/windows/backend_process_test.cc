// launch_backend and stop_backend on Windows with real child processes: the mingw-built fake
// backend of tests/helpers/windows, installed as run_server.exe in a temporary install folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "backend/backend.h"
#include "backend/messages.h"
#include "support/backend_cases.h"
#include "support/temp_dir.h"
#include "support/windows_process.h"

namespace orivane::backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kFakeBackend = testing::helper_program("fake_backend.exe");
const std::regex kStudioUrl(
    "http://127\\.0\\.0\\.1:8765/studio\\.html\\?v=0\\.2\\.6&t=[0-9a-f]{64}");

// An install folder with the fake backend as run_server.exe, told how to behave, and a
// temporary home.
class Install {
 public:
  Install(const std::string& behaviour, const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "install/backend");
    fs::create_directories(root_ / "install/ui");
    fs::create_directories(root_ / "home/Documents/Orivane");
    fs::copy_file(kFakeBackend, program());
    std::ofstream(root_ / "install/backend/behaviour.txt") << behaviour;
    context_.resource_dir = root_ / "install";
    context_.user_folders.profile = root_ / "home";
    context_.user_folders.documents = root_ / "home/Documents";
    context_.user_folders.app_data_root = root_ / "home/AppData/Roaming";
    context_.identifier = "com.orivane.app";
    context_.version = "0.2.6";
    // The child gets this instead of the test's own environment; the lower-case name must give
    // way to the shell's TLX_VERSION, since Windows names ignore case.
    options_.base_environment = std::vector<std::string>{
        "SystemRoot=C:\\windows", "ORIVANE_INHERITED=yes", "tlx_version=stale"};
  }

  fs::path program() const { return root_ / "install" / "backend" / "run_server.exe"; }
  fs::path log_dir() const { return root_ / "home/AppData/Roaming/com.orivane.app/logs"; }
  std::string log() const { return testing::read_text(log_dir() / "backend.log"); }
  // The studio URL.
  Result<std::string> launch() {
    auto started = launch_backend(context_, backend_, options_);
    if (!started) return started.error();
    return started->url;
  }
  DWORD child_id() {
    return backend_.with_child(
        [](auto& child) { return child ? static_cast<DWORD>(child->id()) : DWORD{0}; });
  }

  fs::path root_;
  LaunchContext context_;
  LaunchOptions options_;
  Backend backend_;
};

TEST(WindowsBackend, ReadyBackendServesUrlLogsBothStreamsAndLeavesOnStdinClose) {
  testing::TempDir dir;
  Install install("ready", dir.path());
  const auto url = install.launch();
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_TRUE(std::regex_match(*url, kStudioUrl)) << *url;
  stop_backend(install.backend_);
  EXPECT_FALSE(install.backend_.holds_child());
  const std::string log = install.log();
  EXPECT_NE(log.find("starting on stdout\n"), std::string::npos) << log;
  EXPECT_NE(log.find("warning on stderr\n"), std::string::npos) << log;
  EXPECT_NE(log.find("stdin closed, leaving\n"), std::string::npos)
      << "the backend ended by its contract, not by a kill:\n"
      << log;
  EXPECT_EQ(log.find("TLX_READY"), std::string::npos) << "readiness lines are never logged";
}

TEST(WindowsBackend, ChildSeesItsEnvironmentAndWorkingFolder) {
  testing::TempDir dir;
  Install install("record-env", dir.path());
  const auto url = install.launch();
  ASSERT_TRUE(url) << url.error().message;
  stop_backend(install.backend_);

  std::multimap<std::string, std::string> seen;
  std::ifstream env(install.log_dir() / "seen_env");
  for (std::string line; std::getline(env, line);) {
    const auto equals = line.find('=', 1);
    if (equals != std::string::npos) seen.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  const fs::path app_data = dir.path() / "home/AppData/Roaming/com.orivane.app";
  const auto expected =
      testing::expected_backend_environment(dir.path(), app_data, url->substr(url->size() - 64));
  for (const auto& [name, value] : expected) {
    ASSERT_EQ(seen.count(name), 1u) << name;
    EXPECT_EQ(fs::path(seen.find(name)->second), fs::path(value)) << name;
  }
  EXPECT_EQ(seen.count("tlx_version"), 0u) << "replaced, whatever its case";
  EXPECT_EQ(fs::path(testing::read_text(install.log_dir() / "seen_cwd")),
            dir.path() / "install/backend");
}

TEST(WindowsBackend, ExitBeforeReadinessGivesExitCodeAndLogTail) {
  testing::TempDir dir;
  Install install("exit-early", dir.path());
  const auto result = install.launch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "الباكند توقف أثناء التشغيل (exit code: 3).\n\ncannot open the stories folder");
  EXPECT_FALSE(install.backend_.holds_child());
}

TEST(WindowsBackend, MissingProgramFileIsNamed) {
  testing::TempDir dir;
  Install install("ready", dir.path());
  fs::remove(install.program());
  const auto result = install.launch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, program_missing_message(install.program()));
}

// The stop with a shorter grace than the backend's 6 seconds (the unit tests hold those), still
// longer than the second the helper waits before it says it is still there.
constexpr platform::StopStep kShortGraceStop[] = {{platform::StopAction::close_stdin},
                                                  {platform::StopAction::wait, 3s},
                                                  {platform::StopAction::kill}};

TEST(WindowsBackend, BackendIgnoringStdinCloseIsTerminatedWithExitCodeOneAfterGrace) {
  testing::TempDir dir;
  Install install("stubborn", dir.path());
  ASSERT_TRUE(install.launch());
  HANDLE child =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, install.child_id());
  ASSERT_NE(child, nullptr);
  stop_backend(install.backend_, kShortGraceStop);
  EXPECT_EQ(::WaitForSingleObject(child, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(child, &code);
  ::CloseHandle(child);
  EXPECT_EQ(code, 1u);
  EXPECT_NE(install.log().find("still running a second after stdin closed\n"), std::string::npos)
      << "terminated before the grace period was over";
}

// The backend's own children end with it: the one it left behind when it obeyed the end of its
// stdin, and, with a backend that ignores it too, its whole job at the end of the grace.
TEST(WindowsBackend, StopLeavesNoDescendantOfTheBackend) {
  for (const char* behaviour : {"grandchild", "grandchild-stubborn"}) {
    SCOPED_TRACE(behaviour);
    testing::TempDir dir;
    Install install(behaviour, dir.path());
    ASSERT_TRUE(install.launch());
    const fs::path pid_file = install.log_dir() / "grandchild.pid";
    for (int turn = 0; turn < 200 && testing::read_text(pid_file).empty(); ++turn) ::Sleep(50);
    ASSERT_FALSE(testing::read_text(pid_file).empty());
    HANDLE grandchild = ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(testing::read_text(pid_file)));
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(::WaitForSingleObject(grandchild, 0), WAIT_TIMEOUT);
    stop_backend(install.backend_, kShortGraceStop);
    EXPECT_EQ(::WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0)
        << "the backend's child outlived the stop";
    ::CloseHandle(grandchild);
  }
}

// This test program is the watchdog of the backends it starts, as the shell is of its own.
[[maybe_unused]] const bool kWatchdog = [] {
  platform::run_as_watchdog_if_asked();
  return false;
}();

// The shell stand-in: this test program started again with ORIVANE_SHELL_STAND_IN set launches a
// stubborn backend (with a child that lingers) in that folder, with a grace of 2 s should the
// shell die, prints the backend's process id and waits to be killed.
[[maybe_unused]] const bool kStandIn = [] {
  wchar_t folder[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"ORIVANE_SHELL_STAND_IN", folder, MAX_PATH) == 0) return false;
  Install install("grandchild-stubborn", fs::path(folder));
  install.options_.orphan_grace = 2s;
  if (!install.launch()) ::ExitProcess(1);
  std::printf("%lu\n", install.child_id());
  std::fflush(stdout);
  ::Sleep(INFINITE);
  return true;
}();

// A killed shell's backend gets the stop's grace (here 2 s) with its stdin closed, and then
// nothing of it runs on.
TEST(WindowsBackend, KilledShellTakesItsBackendWithItAfterTheGrace) {
  testing::TempDir dir;
  auto shell = testing::start_helper(testing::own_executable(), {},
                                     {{"ORIVANE_SHELL_STAND_IN", platform::path_text(dir.path())}});
  const auto pid_line = shell.read_line();
  ASSERT_TRUE(pid_line) << "the stand-in never launched its backend";
  HANDLE backend = ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(*pid_line));
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(::WaitForSingleObject(backend, 0), WAIT_TIMEOUT);
  const fs::path log_dir = dir.path() / "home/AppData/Roaming/com.orivane.app/logs";
  HANDLE grandchild =
      ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(testing::read_text(log_dir / "grandchild.pid")));
  ASSERT_NE(grandchild, nullptr);
  shell.kill();
  EXPECT_EQ(::WaitForSingleObject(backend, 10000), WAIT_OBJECT_0)
      << "the backend outlived the shell that was killed";
  EXPECT_EQ(::WaitForSingleObject(grandchild, 5000), WAIT_OBJECT_0);
  ::CloseHandle(backend);
  ::CloseHandle(grandchild);
  EXPECT_NE(testing::read_text(log_dir / "backend.log")
                .find("still running a second after stdin closed\n"),
            std::string::npos)
      << "ended before its grace was over";
}

}  // namespace
}  // namespace orivane::backend
