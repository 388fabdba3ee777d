// launch_backend and stop_backend with real child processes: the small fake backends of
// tests/helpers, installed as run_server in a temporary install folder.
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "backend/output_reader.h"
#include "backend/messages.h"
#include "support/backend_cases.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::backend {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kHelpers = fs::path(ORIVANE_SOURCE_DIR) / "tests" / "helpers";
const std::regex kStudioUrl(
    "http://127\\.0\\.0\\.1:8765/studio\\.html\\?v=0\\.2\\.6&t=[0-9a-f]{64}");

// Waits for a condition that other processes or threads bring about; false if it never comes.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 20s) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::set<std::string> open_descriptors() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Gone, or a zombie that only its new parent can reap.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto after_name = line.rfind(')');
  return after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0;
}

// Children of this test process that have not been reaped, zombies included.
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto after_name = line.rfind(')');
    if (after_name == std::string::npos) continue;
    std::istringstream fields(line.substr(after_name + 2));
    char state;
    pid_t parent;
    if (fields >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

// Heap bytes in use; the sanitizers keep their own heap, which this cannot see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapVisible = false;
#else
constexpr bool kHeapVisible = true;
#endif
// Lines of 100 bytes that backend_flood.py writes: 200 MB, but a tenth of it under
// ThreadSanitizer, which slows the reader down so much that the flood would outlast the readiness
// deadline, and whose point is the threads, not the volume.
#if defined(__SANITIZE_THREAD__)
constexpr int kFloodLines = 200'000;
#else
constexpr int kFloodLines = 2'000'000;
#endif
std::size_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The peak resident size since the last reset_peak_resident(), in bytes.
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// An install folder with one fake backend as run_server, and a temporary home.
class Install {
 public:
  explicit Install(const std::string& helper, const fs::path& root) : root_(root) {
    fs::create_directories(root_ / "install/backend");
    fs::create_directories(root_ / "install/ui");
    fs::copy_file(kHelpers / helper, program());
    fs::permissions(program(), fs::perms(0755));
    context_.resource_dir = root_ / "install";
    context_.user_folders.profile = root_ / "home";
    context_.user_folders.documents = root_ / "home/Documents";
    context_.user_folders.app_data_root = root_ / "home/.local/share";
    context_.identifier = "com.orivane.app";
    context_.version = "0.2.6";
    // The child gets this instead of the test's own environment.
    options_.base_environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "ORIVANE_INHERITED=yes"};
  }

  fs::path program() const { return root_ / "install/backend/run_server"; }
  fs::path log_dir() const { return root_ / "home/.local/share/com.orivane.app/logs"; }
  std::string log() const { return testing::read_text(log_dir() / "backend.log"); }
  // The studio URL.
  Result<std::string> launch() {
    auto started = launch_backend(context_, backend_, options_);
    if (!started) return started.error();
    return started->url;
  }
  pid_t child_pid() {
    return backend_.with_child([](auto& child) { return child ? pid_t(child->id()) : pid_t(-1); });
  }

  fs::path root_;
  LaunchContext context_;
  LaunchOptions options_;
  Backend backend_;
};

class BackendProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { descriptors_before_ = open_descriptors(); }
  // Everything the launch opened (pipes, log, pidfd) is closed once the child and its output
  // reader have ended.
  void expect_no_descriptor_left() {
    EXPECT_TRUE(eventually([&] { return open_descriptors() == descriptors_before_; }));
  }

  // After any fault: every child reaped (no zombie), every descriptor closed and the heap back
  // where it was, the reader's buffers included.
  void expect_nothing_left(std::size_t heap_before, const std::string& what) {
    EXPECT_EQ(own_children(), std::vector<pid_t>{}) << what;
    expect_no_descriptor_left();
    if (kHeapVisible) {
      EXPECT_TRUE(eventually([&] { return heap_in_use() < heap_before + 1024 * 1024; }, 5s))
          << what << ": " << heap_in_use() - heap_before << " bytes more on the heap";
    }
  }

  testing::TempDir dir_;
  std::set<std::string> descriptors_before_;
};

// A clock that runs 31 s ahead at every reading, so that a readiness deadline of 90 s passes
// within a few real turns of the wait.
MonotonicClock racing_clock() {
  auto readings = std::make_shared<int>(0);
  const auto start = std::chrono::steady_clock::now();
  return [readings, start] { return start + (*readings)++ * 31s; };
}

// The lines of backend.log that are not among `others` (what the backend wrote to stderr, which
// reaches the log unordered with its stdout), each with its line feed.
std::string log_without(const std::string& log, const std::vector<std::string>& others) {
  std::istringstream lines(log);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (std::find(others.begin(), others.end(), line) == others.end()) kept += line + "\n";
  }
  return kept;
}

// backend.log holds exactly what backend_flood.py wrote before its readiness line, compared piece
// by piece so that the test itself never holds 200 MB.
bool holds_the_whole_flood(const fs::path& log_file) {
  std::ifstream log(log_file, std::ios::binary);
  // Allocated once: under AddressSanitizer every freed block waits in quarantine, which would
  // swell the peak that the test measures.
  std::string expected, got;
  const std::string tail(83, 'x');
  constexpr int kBatch = 10'000;
  for (int start = 0; start < kFloodLines; start += kBatch) {
    expected.clear();
    char line[128];
    for (int i = start; i < start + kBatch; ++i) {
      expected.append(line, std::snprintf(line, sizeof line, "flood %09d %s\n", i, tail.c_str()));
    }
    got.resize(expected.size());
    if (!log.read(got.data(), static_cast<std::streamsize>(got.size())) || got != expected)
      return false;
  }
  return log.peek() == std::char_traits<char>::eof();
}

// The fault battery: fake backends that break the start-up contract each in their own way. Every
// case ends in a launch result, a stop and then nothing left behind, with every line the backend
// wrote before it ended in backend.log. The backend that ignores the end of its stdin and the
// killed shell have tests of their own below, as they need more time or a second process.
TEST_F(BackendProcessTest, FaultBattery) {
  const std::string kStopped = "الباكند توقف أثناء التشغيل (exit code: ";
  struct Case {
    const char* helper;
    // Empty: the launch reaches the studio on port 8765; else its failure message begins so.
    std::string failure;
    std::string logged_stdout;  // the stdout lines in backend.log, in order
    std::vector<std::string> logged_stderr = {};
    bool racing_clock = false;
    std::string environment = {};  // one more NAME=value for the backend
  };
  // A line past 1 MiB keeps its first MiB, marked, and nothing of the rest.
  const std::string cut_line = std::string(kMaxLineBytes, 'y') + std::string(kLineCutMark) + "\n";
  std::string fifteen_lines;
  for (int i = 1; i <= 15; ++i) fifteen_lines += "line " + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"backend_exit_zero.sh", kStopped + "0).\n\nleaving at once", "leaving at once\n"},
      {"backend_exit_early.sh", kStopped + "3)", fifteen_lines, {"err: failing soon"}},
      {"backend_killed.sh", kStopped + "137).\n\nabout to die", "about to die\n"},
      {"backend_silent.sh", "الباكند تأخر أكثر من 90 ثانية.\n\nno port yet", "no port yet\n", {},
       true},
      {"backend_flood.py", "", "(200 MB)"},
      {"backend_long_line.sh", "", cut_line},
      {"backend_long_line.sh", kStopped + "5)", cut_line, {}, false, "LONG_LINE=never-ends"},
      {"backend_invalid_then_ready.sh", "", "bad \xEF\xBF\xBD byte\n"},
      {"backend_dies_after_ready.sh", "", "serving\nabout to crash\n"},
      {"backend_ready_then_exit.sh", "", ""},
      {"backend_ready.sh", "", "starting on stdout\nstdin closed, leaving\n", {"warning on stderr"}},
      // Not one of these is a readiness line, so each is logged as it came.
      {"backend_refused_ready.sh", kStopped + "4)",
       "TLX_READY port=\nTLX_READY port=65536\nTLX_READY port=-1\nTLX_READY port=12a\n"
       "TLX_READY port=1 2\nTLX_READY port=++1\nTLX_READY port=0x1f\n TLX_READY port=8765\n"
       "tlx_ready port=8765\nTLX_READY  port=8765\nTLX_READY port:8765\n"
       "TLX_READY port=٨٧٦٥\nxTLX_READY port=8765\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.helper) + " " + c.environment);
    const std::size_t heap_before = heap_in_use();
    reset_peak_resident();
    const std::size_t resident_before = peak_resident();
    {
      testing::TempDir dir;
      Install install(c.helper, dir.path());
      // Only the silent backend is about the deadline; a slow machine must not fail the others.
      if (c.racing_clock) install.options_.clock = racing_clock();
      else install.options_.readiness_deadline = 10min;
      install.options_.base_environment->push_back("FLOOD_LINES=" + std::to_string(kFloodLines));
      if (!c.environment.empty()) install.options_.base_environment->push_back(c.environment);
      const auto url = install.launch();
      if (c.failure.empty()) {
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_TRUE(std::regex_match(*url, kStudioUrl)) << *url;
      } else {
        ASSERT_FALSE(url);
        EXPECT_TRUE(url.error().message.starts_with(c.failure)) << url.error().message;
      }
      if (std::string(c.helper) == "backend_dies_after_ready.sh") {
        EXPECT_TRUE(eventually([&] { return install.log().ends_with("about to crash\n"); }));
      }
      stop_backend(install.backend_);
      EXPECT_FALSE(install.backend_.holds_child());

      if (std::string(c.helper) == "backend_flood.py") {
        EXPECT_TRUE(holds_the_whole_flood(install.log_dir() / "backend.log"));
        // The reader passes the flood on in pieces; it never gathers it.
        EXPECT_LT(peak_resident(), resident_before + 64 * 1024 * 1024);
      } else {
        const std::string log = install.log();
        EXPECT_EQ(log_without(log, c.logged_stderr), c.logged_stdout);
        for (const auto& line : c.logged_stderr) EXPECT_NE(log.find(line + "\n"), std::string::npos);
      }
    }
    expect_nothing_left(heap_before, c.helper);
  }
}

TEST_F(BackendProcessTest, ReadyBackendServesUrlLogsOutputAndStopsOnStdinClose) {
  {
    Install install("backend_ready.sh", dir_.path());
    const auto url = install.launch();
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_TRUE(std::regex_match(*url, kStudioUrl)) << *url;
    const pid_t pid = install.child_pid();
    ASSERT_GT(pid, 0);

    stop_backend(install.backend_);
    EXPECT_FALSE(install.backend_.holds_child());
    // Reaped by stop, so no zombie is left: the pid is no child of ours any more.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    stop_backend(install.backend_);
    expect_no_descriptor_left();

    const std::string log = install.log();
    EXPECT_NE(log.find("starting on stdout\n"), std::string::npos) << log;
    EXPECT_NE(log.find("warning on stderr\n"), std::string::npos) << log;
    EXPECT_NE(log.find("stdin closed, leaving\n"), std::string::npos)
        << "the backend ended by its contract, not by a kill:\n"
        << log;
    EXPECT_EQ(log.find("TLX_READY"), std::string::npos) << "readiness lines are never logged";
  }
}

// A shell started with its standard streams closed (as a desktop launcher may do) gets 0, 1 and 2
// for its own log and pipes; each must still reach the backend as the stream it is meant to be.
TEST_F(BackendProcessTest, BackendGetsItsStreamsWhenTheShellsOwnAreClosed) {
  Install install("backend_record_streams.sh", dir_.path());
  int saved[3];
  for (int stream = 0; stream < 3; ++stream) {
    saved[stream] = ::fcntl(stream, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved[stream], 0);
  }
  for (int stream = 0; stream < 3; ++stream) ::close(stream);
  const auto url = install.launch();
  stop_backend(install.backend_);
  for (int stream = 0; stream < 3; ++stream) {
    ::dup2(saved[stream], stream);
    ::close(saved[stream]);
  }
  ASSERT_TRUE(url) << url.error().message;
  std::istringstream seen(testing::read_text(install.log_dir() / "seen_streams"));
  std::string in, out, err;
  std::getline(seen, in);
  std::getline(seen, out);
  std::getline(seen, err);
  EXPECT_TRUE(in.starts_with("pipe:")) << in;
  EXPECT_TRUE(out.starts_with("pipe:")) << out;
  EXPECT_NE(in, out);
  EXPECT_EQ(err, (install.log_dir() / "backend.log").string());
}

TEST_F(BackendProcessTest, LastWordsOfTheBackendAreLoggedBeforeStopReturns) {
  Install install("backend_farewell.py", dir_.path());
  ASSERT_TRUE(install.launch());
  stop_backend(install.backend_);
  // The shell may end right after the stop, so this is read at once, not eventually.
  const std::string log = install.log();
  EXPECT_TRUE(log.ends_with("farewell line 39999\n")) << log.size() << " bytes logged";
  EXPECT_EQ(log.find("farewell line 0\n"), 0u);
}

TEST_F(BackendProcessTest, OtherChildrenKeepTheirExitStatus) {
  const pid_t other = testing::spawn_process({.argv = {"/bin/sh", "-c", "exit 7"}});
  ASSERT_GE(other, 0);
  for (const char* helper : {"backend_ready.sh", "backend_exit_early.sh"}) {
    testing::TempDir dir;
    Install install(helper, dir.path());
    (void)install.launch();
    stop_backend(install.backend_);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(BackendProcessTest, EachLaunchHasItsOwnToken) {
  std::set<std::string> urls;
  for (int i = 0; i < 2; ++i) {
    Install install("backend_ready.sh", dir_.path() / std::to_string(i));
    const auto url = install.launch();
    ASSERT_TRUE(url) << url.error().message;
    urls.insert(*url);
    stop_backend(install.backend_);
  }
  EXPECT_EQ(urls.size(), 2u);
}

TEST_F(BackendProcessTest, ChildSeesItsEnvironmentWorkingFolderAndOnlyItsOwnDescriptors) {
  Install install("backend_record_env.sh", dir_.path());
  // Opened the way some libraries do, without close-on-exec: it must not reach the backend.
  const int stray = ::open("/dev/null", O_RDONLY);
  const auto url = install.launch();
  ::close(stray);
  ASSERT_TRUE(url) << url.error().message;
  stop_backend(install.backend_);
  EXPECT_EQ(testing::read_text(install.log_dir() / "seen_fds"), "0 1 2 3 ");

  std::map<std::string, std::string> seen;
  std::ifstream env(install.log_dir() / "seen_env");
  for (std::string line; std::getline(env, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
  }
  const auto expected = testing::expected_backend_environment(
      dir_.path(), dir_.path() / "home/.local/share/com.orivane.app", url->substr(url->size() - 64));
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(seen.contains(name)) << name;
    EXPECT_EQ(seen[name], value) << name;
  }
  EXPECT_EQ(testing::read_text(install.log_dir() / "seen_cwd"),
            fs::canonical(dir_.path() / "install/backend").string() + "\n");
}

TEST_F(BackendProcessTest, ReadinessLineStillReachedAfterAwkwardOutput) {
  for (const char* helper :
       {"backend_split_ready.sh", "backend_invalid_then_ready.sh", "backend_ready_then_exit.sh"}) {
    testing::TempDir dir;
    Install install(helper, dir.path());
    const auto url = install.launch();
    ASSERT_TRUE(url) << helper << ": " << url.error().message;
    EXPECT_TRUE(std::regex_match(*url, kStudioUrl)) << helper << ": " << *url;
    stop_backend(install.backend_);
    EXPECT_TRUE(eventually([&] { return install.log().find("TLX_READY") == std::string::npos; }));
    if (std::string(helper) == "backend_invalid_then_ready.sh") {
      EXPECT_TRUE(eventually([&] { return install.log() == "bad \xEF\xBF\xBD byte\n"; }))
          << install.log();
    }
  }
  expect_no_descriptor_left();
}

TEST_F(BackendProcessTest, ExitBeforeReadinessGivesExitStatusAndLogTail) {
  struct Case {
    const char* helper;
    std::string message;
  };
  std::string last_twelve;
  for (int i = 4; i <= 15; ++i) last_twelve += "line " + std::to_string(i) + (i < 15 ? "\n" : "");
  const std::vector<Case> cases = {
      {"backend_exit_early.sh", "الباكند توقف أثناء التشغيل (exit code: 3).\n\n" + last_twelve},
      {"backend_killed.sh", "الباكند توقف أثناء التشغيل (exit code: 137).\n\nabout to die"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    Install install(c.helper, dir.path());
    const auto result = install.launch();
    ASSERT_FALSE(result) << c.helper;
    EXPECT_EQ(result.error().message, c.message) << c.helper;
    EXPECT_FALSE(install.backend_.holds_child()) << c.helper;
  }
  expect_no_descriptor_left();
}

TEST_F(BackendProcessTest, ProgramThatCannotStartReportsTheSystemReason) {
  struct Case {
    const char* content;
    fs::perms mode;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"#!/nonexistent/interpreter\n", fs::perms(0755), "No such file or directory (os error 2)"},
      // Root may run anything with at least one execute bit; with none even root may not.
      {"#!/bin/sh\n", fs::perms(0644), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    Install install("backend_ready.sh", dir.path());
    std::ofstream(install.program(), std::ios::trunc) << c.content;
    fs::permissions(install.program(), c.mode);
    const auto result = install.launch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "تعذّر تشغيل الباكند (" + install.program().string() + "): " + c.reason);
    EXPECT_FALSE(install.backend_.holds_child());
  }
  expect_no_descriptor_left();
}

TEST_F(BackendProcessTest, LateBackendKeepsRunningUntilStopped) {
  Install install("backend_silent.sh", dir_.path());
  install.options_.readiness_deadline = 300ms;
  const auto result = install.launch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            readiness_late_message(install.options_.readiness_deadline, "no port yet"));
  const pid_t pid = install.child_pid();
  ASSERT_GT(pid, 0) << "the late backend stays recorded";
  EXPECT_FALSE(process_gone(pid));
  stop_backend(install.backend_);
  EXPECT_TRUE(process_gone(pid));
  expect_no_descriptor_left();
}

TEST_F(BackendProcessTest, RotationHappensOnlyPastTwoMillionBytes) {
  for (const std::size_t size : {std::size_t{2'000'000}, std::size_t{2'000'001}}) {
    testing::TempDir dir;
    Install install("backend_ready.sh", dir.path());
    fs::create_directories(install.log_dir());
    std::ofstream(install.log_dir() / "backend.log") << std::string(size, 'o');
    ASSERT_TRUE(install.launch());
    stop_backend(install.backend_);
    const bool rotated = size > 2'000'000;
    EXPECT_EQ(fs::exists(install.log_dir() / "backend.old.log"), rotated) << size;
    EXPECT_TRUE(eventually(
        [&] { return install.log().find("stdin closed, leaving") != std::string::npos; }));
    EXPECT_EQ(install.log().starts_with("oooo"), !rotated) << size;
  }
}

// The stop with a shorter grace than the backend's 6 seconds (the unit tests hold those), still
// longer than the second the helper waits before it says it is still there.
constexpr platform::StopStep kShortGraceStop[] = {{platform::StopAction::close_stdin},
                                                 {platform::StopAction::wait, 3s},
                                                 {platform::StopAction::kill}};

TEST_F(BackendProcessTest, BackendIgnoringStdinCloseIsKilledAfterGrace) {
  const std::size_t heap_before = heap_in_use();
  Install install("backend_stubborn.sh", dir_.path());
  ASSERT_TRUE(install.launch());
  const pid_t pid = install.child_pid();
  stop_backend(install.backend_, kShortGraceStop);
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped";
  EXPECT_NE(install.log().find("still running a second after stdin closed\n"), std::string::npos)
      << "killed before the grace period was over";
  expect_nothing_left(heap_before, "backend_stubborn.sh");
}

// A backend's own children end with it: those it left behind when it obeyed the end of its stdin,
// and, with a backend that ignores it too, the whole group at the end of the grace.
TEST_F(BackendProcessTest, StopLeavesNoDescendantOfTheBackend) {
  for (const char* stubborn : {"0", "1"}) {
    SCOPED_TRACE(std::string("STUBBORN=") + stubborn);
    testing::TempDir dir;
    Install install("backend_with_grandchild.sh", dir.path());
    install.options_.base_environment->push_back(std::string("STUBBORN=") + stubborn);
    ASSERT_TRUE(install.launch());
    const fs::path pid_file = install.log_dir() / "grandchild.pid";
    ASSERT_TRUE(eventually([&] { return !testing::read_text(pid_file).empty(); }));
    const pid_t grandchild = std::stoi(testing::read_text(pid_file));
    const pid_t backend_pid = install.child_pid();
    EXPECT_EQ(::getpgid(grandchild), backend_pid) << "the backend leads a group of its own";
    stop_backend(install.backend_, kShortGraceStop);
    EXPECT_TRUE(process_gone(backend_pid));
    // The grandchild's parent is gone, and whoever adopted it reaps it: gone or a zombie.
    EXPECT_TRUE(eventually([&] { return process_gone(grandchild); }, 2s));
  }
}

// The watch on a ready backend: its end comes from the main loop, without polling, and leaves the
// child to be reaped by whoever collects it, with its exit code and its last lines in the log.
TEST_F(BackendProcessTest, EndOfAWatchedBackendComesFromTheMainLoopAndIsCollected) {
  Install install("backend_dies_after_ready.sh", dir_.path());
  ASSERT_TRUE(install.launch());
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool ended = false;
  std::unique_ptr<platform::ExitWatch> watch = install.backend_.with_child([&](auto& child) {
    return child->watch_exit([&] {
      ended = true;
      g_main_loop_quit(loop);
    });
  });
  ASSERT_TRUE(watch);
  const guint give_up = g_timeout_add_seconds(20, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_source_remove(give_up);
  g_main_loop_unref(loop);
  ASSERT_TRUE(ended);

  auto collected = collect_ended_backend(install.backend_);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->exit_code, 137);
  EXPECT_EQ(collected->log_tail,
            "serving\nabout to crash\n"
            "orivane: the backend ended while the studio was shown (exit code: 137)");
  EXPECT_FALSE(install.backend_.holds_child());
  EXPECT_FALSE(collect_ended_backend(install.backend_)) << "collected once";
  watch.reset();
  EXPECT_EQ(own_children(), std::vector<pid_t>{}) << "reaped";
}

TEST_F(BackendProcessTest, RunningBackendIsNotCollected) {
  Install install("backend_ready.sh", dir_.path());
  ASSERT_TRUE(install.launch());
  EXPECT_FALSE(collect_ended_backend(install.backend_));
  EXPECT_TRUE(install.backend_.holds_child()) << "left for stop_backend";
  stop_backend(install.backend_);
}

// The shell stand-in: this test program started again with ORIVANE_SHELL_STAND_IN set launches a
// backend in that folder (backend_ready.sh, or the one ORIVANE_STAND_IN_BACKEND names, with a grace
// of 2 s should the shell die), writes the backend's pid next to it and waits to be killed.
[[maybe_unused]] const bool kStandIn = [] {
  const char* folder = std::getenv("ORIVANE_SHELL_STAND_IN");
  if (!folder) return false;
  const char* helper = std::getenv("ORIVANE_STAND_IN_BACKEND");
  Install install(helper ? helper : "backend_ready.sh", folder);
  install.options_.base_environment->push_back("STUBBORN=1");
  install.options_.orphan_grace = 2s;
  if (!install.launch()) _exit(1);
  std::ofstream(fs::path(folder) / "backend.pid") << install.child_pid();
  for (;;) ::pause();
}();

TEST_F(BackendProcessTest, KilledShellLeavesNoBackendBehind) {
  const pid_t shell = testing::spawn_process(
      {.argv = {fs::read_symlink("/proc/self/exe").string()},
       .environment = std::vector<std::string>{"ORIVANE_SHELL_STAND_IN=" +
                                               (dir_.path() / "shell").string()}});
  ASSERT_GE(shell, 0);

  const fs::path pid_file = dir_.path() / "shell/backend.pid";
  ASSERT_TRUE(eventually([&] { return !testing::read_text(pid_file).empty(); }));
  const pid_t backend_pid = std::stoi(testing::read_text(pid_file));
  EXPECT_FALSE(process_gone(backend_pid));

  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  // Its stdin ends with the shell, and a backend keeping the contract leaves at once.
  EXPECT_TRUE(eventually([&] { return process_gone(backend_pid); }, 1s));
}

// A shell that dies leaves its backend the same grace as a stop, and then nothing of it runs on:
// neither a backend that ignores its closed stdin nor what it started.
TEST_F(BackendProcessTest, KilledShellsStubbornBackendGetsTheGraceThenEndsWithItsChildren) {
  const pid_t shell = testing::spawn_process(
      {.argv = {fs::read_symlink("/proc/self/exe").string()},
       .environment = std::vector<std::string>{
           "ORIVANE_SHELL_STAND_IN=" + (dir_.path() / "shell").string(),
           "ORIVANE_STAND_IN_BACKEND=backend_with_grandchild.sh"}});
  ASSERT_GE(shell, 0);
  const fs::path folder = dir_.path() / "shell";
  const fs::path log_dir = folder / "home/.local/share/com.orivane.app/logs";
  ASSERT_TRUE(eventually([&] {
    return !testing::read_text(folder / "backend.pid").empty() &&
           !testing::read_text(log_dir / "grandchild.pid").empty();
  }));
  const pid_t backend_pid = std::stoi(testing::read_text(folder / "backend.pid"));
  const pid_t grandchild = std::stoi(testing::read_text(log_dir / "grandchild.pid"));

  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return process_gone(backend_pid) && process_gone(grandchild); }));
  EXPECT_NE(testing::read_text(log_dir / "backend.log")
                .find("still running a second after stdin closed\n"),
            std::string::npos)
      << "ended before its grace was over";
}

}  // namespace
}  // namespace orivane::backend
