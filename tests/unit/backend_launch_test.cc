// The launch, the readiness wait and the stop against a stand-in child process, clock, random
// source and spawner. Real children are in tests/platform/backend_process_test.cc.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/backend_log.h"
#include "backend/launch_environment.h"
#include "backend/messages.h"
#include "backend/readiness_wait.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/target.h"
#include "stories/messages.h"
#include "support/temp_dir.h"

namespace orivane::backend {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What the stand-in child was asked to do, kept after the child itself is gone.
struct ChildLog {
  // Each try_wait answers the front entry, where nullopt means still running; the final entry is
  // never popped, so it repeats. An empty queue always answers still running.
  std::deque<std::optional<int>> exit_states;  // answers of try_wait, the last one repeats
  // Whether the child ends once its stdin is closed; it decides what wait_for reports and so
  // whether stop_backend has to kill.
  bool ends_on_stdin_close = true;
  int queries = 0;
  bool stdin_closed = false;
  std::vector<std::chrono::milliseconds> waits_for;
  bool killed = false;
  bool waited = false;
  bool destroyed = false;
  // Run inside every try_wait before the answer is chosen, so a test can act at the very moment
  // the wait polls the child.
  std::function<void()> on_query;
};

// Stands in for a real child where the test drives exit and timing.
class FakeChild : public platform::ChildProcess {
 public:
  // The log is shared so the test can still read it after the Backend has destroyed this child.
  explicit FakeChild(std::shared_ptr<ChildLog> log) : log_(std::move(log)) {}
  ~FakeChild() override { log_->destroyed = true; }

  Result<std::optional<int>> try_wait() override {
    ++log_->queries;
    if (log_->on_query) log_->on_query();
    std::optional<int> state = log_->exit_states.empty() ? std::nullopt : log_->exit_states.front();
    if (log_->exit_states.size() > 1) log_->exit_states.pop_front();
    return state;
  }
  // Records each timeout it was given and reports an exit only when the child obeys stdin closing
  // and stdin really was closed.
  bool wait_for(std::chrono::milliseconds timeout) override {
    log_->waits_for.push_back(timeout);
    return log_->ends_on_stdin_close && log_->stdin_closed;
  }
  void wait() override { log_->waited = true; }
  void kill() override { log_->killed = true; }
  void close_stdin() override { log_->stdin_closed = true; }
  std::int64_t id() const override { return 4242; }

 private:
  std::shared_ptr<ChildLog> log_;
};

// Hands out its text in pieces no larger than the caller's buffer; once the text is used up, each
// read returns 0.
class TextStream : public platform::InputStream {
 public:
  explicit TextStream(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    const std::size_t n = std::min(text_.size(), buffer.size());
    std::copy_n(text_.data(), n, buffer.data());
    text_.erase(0, n);
    return n;
  }

 private:
  std::string text_;
};

// A clock that answers the given times in turn, repeating the last.
MonotonicClock scripted_clock(std::vector<Clock::duration> offsets) {
  // The deque is shared so every copy of the clock advances through the same list of times.
  auto times = std::make_shared<std::deque<Clock::duration>>(offsets.begin(), offsets.end());
  return [times] {
    const auto now = Clock::time_point() + times->front();
    if (times->size() > 1) times->pop_front();
    return now;
  };
}

class ReadinessWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log's two lines are the tail that the failure messages are expected to end with.
    log_file_ = dir_.write("backend.log", "first\nsecond\n");
    backend_.store(std::make_unique<FakeChild>(child_));
  }

  testing::TempDir dir_;
  fs::path log_file_;
  Backend backend_;
  std::shared_ptr<ChildLog> child_ = std::make_shared<ChildLog>();
  ReadinessChannel channel_;
};

TEST_F(ReadinessWaitTest, DeadlineOfExactlyNinetySecondsStillGoesOn) {
  channel_.close_sender();  // the reader has ended: turns follow without the 300 ms wait
  // Clock reads: start at 0, then 45 s, exactly 90 s, then 90 s plus 1 ns. Only a time past the
  // deadline ends the wait, so the exact 90 s still polls and the child is queried three times.
  const auto result = wait_for_readiness(channel_, backend_, log_file_, 90s,
                                         scripted_clock({0s, 45s, 90s, 90s + 1ns}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, readiness_late_message(90s, "first\nsecond"));
  EXPECT_EQ(child_->queries, 3);  // at 45 s, at exactly 90 s and past it
  EXPECT_TRUE(backend_.holds_child()) << "a late backend keeps running and stays recorded";
  EXPECT_FALSE(child_->killed);
}

TEST_F(ReadinessWaitTest, ExitBeforeReadinessTakesRecordAndReportsTail) {
  channel_.close_sender();
  // The first poll finds it running, the second finds exit code 3.
  child_->exit_states = {std::nullopt, 3};
  const auto result =
      wait_for_readiness(channel_, backend_, log_file_, 90s, scripted_clock({0s, 1s}));
  ASSERT_FALSE(result);
  // The message, a blank line, then the log tail without its trailing newline.
  EXPECT_EQ(result.error().message, "الباكند توقف أثناء التشغيل (exit code: 3).\n\nfirst\nsecond");
  EXPECT_FALSE(backend_.holds_child());
  EXPECT_TRUE(child_->destroyed) << "the record's handles are released";
}

TEST_F(ReadinessWaitTest, PortPrintedJustBeforeExitStillWins) {
  // The reader delivers the port only after the wait has seen the exit.
  child_->exit_states = {0};
  // The port arrives during the very poll that sees exit 0, so the channel is read after the exit
  // is seen and the announced port is still returned.
  child_->on_query = [this] { channel_.send(8765); };
  const auto result = wait_for_readiness(channel_, backend_, log_file_, 90s, scripted_clock({0s}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, 8765);
}

TEST_F(ReadinessWaitTest, StoppedRecordLeavesOnlyTheDeadline) {
  channel_.close_sender();
  (void)backend_.take();
  const auto result =
      wait_for_readiness(channel_, backend_, log_file_, 90s, scripted_clock({0s, 91s}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, readiness_late_message(90s, "first\nsecond"));
}

TEST_F(ReadinessWaitTest, UnreadableLogGivesEmptyTail) {
  // The byte 0xff is not valid UTF-8, so the log cannot be read as text and the message ends with
  // an empty tail after its blank line.
  dir_.write("backend.log", "valid\n\xff\n");
  channel_.close_sender();
  child_->exit_states = {3};
  const auto result = wait_for_readiness(channel_, backend_, log_file_, 90s, scripted_clock({0s}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "الباكند توقف أثناء التشغيل (exit code: 3).\n\n");
}

TEST(StopBackend, ClosesStdinWaitsSixSecondsThenKills) {
  struct Case {
    bool obeys;
    bool killed;
  };
  // One child ends after stdin closes; the other ignores it and must be killed after the
  // six-second wait.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    Backend backend;
    auto child = std::make_shared<ChildLog>();
    child->ends_on_stdin_close = c.obeys;
    backend.store(std::make_unique<FakeChild>(child));
    stop_backend(backend);
    EXPECT_TRUE(child->stdin_closed);
    EXPECT_EQ(child->waits_for, std::vector<std::chrono::milliseconds>{6s});
    EXPECT_EQ(child->killed, c.killed);
    EXPECT_EQ(child->waited, c.killed) << "a killed child is waited for without limit";
    EXPECT_TRUE(child->destroyed);
    EXPECT_FALSE(backend.holds_child());
    // The record is empty after the first stop, so a second stop polls nothing and leaves a single
    // recorded wait.
    stop_backend(backend);  // nothing left: does nothing
    EXPECT_EQ(child->waits_for.size(), 1u);
  }
}

TEST(RotateBackendLog, RotatesOnlyPastTwoMillionBytes) {
  // Exactly 2,000,000 bytes stays in place; one more byte renames the log over the five-byte
  // backend.old.log.
  for (const std::size_t size : {std::size_t{2'000'000}, std::size_t{2'000'001}}) {
    testing::TempDir dir;
    dir.write("backend.old.log", "older");
    dir.write("backend.log", std::string(size, 'x'));
    rotate_backend_log(dir.path());
    const bool rotated = size > 2'000'000;
    EXPECT_EQ(fs::exists(dir.path() / "backend.log"), !rotated) << size;
    EXPECT_EQ(fs::file_size(dir.path() / "backend.old.log"), rotated ? size : 5u) << size;
  }
  testing::TempDir empty;
  rotate_backend_log(empty.path());  // no log yet: nothing to do
  EXPECT_FALSE(fs::exists(empty.path() / "backend.old.log"));
}

// The first relative folder is tried before the second; the result is compared as the joined path
// string, so the second's forward slash has to survive.
TEST(FindResourceDir, FirstCandidateThenSecondKeepingForwardSlash) {
  struct Case {
    std::vector<std::string> folders;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {{"backend", "resources/backend"}, "backend"},
      {{"resources/backend"}, "resources/backend"},
      {{}, std::nullopt},
      {{"resources"}, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    for (const auto& folder : c.folders) dir.make_dir(folder);
    const auto found = find_resource_dir(dir.path(), "backend", "resources/backend");
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->string(), (dir.path() / *c.found).string());
    }
  }
  testing::TempDir dir;
  // A file with the folder's name is not a folder and is passed over.
  dir.write("backend", "a file, not a folder");
  EXPECT_FALSE(find_resource_dir(dir.path(), "backend", "resources/backend"));
  if (platform::kTargetOs == platform::TargetOs::kWindows) return;  // Wine makes no folder links
  dir.make_dir("real");
  // The candidate is reached through a folder link, which must be followed.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "resources");
  dir.make_dir("real/backend");
  EXPECT_TRUE(find_resource_dir(dir.path(), "backend", "resources/backend")) << "links followed";
}

// A remembered stories folder that does not exist, as an absolute path of this system.
const std::string kNowhere = platform::kTargetOs == platform::TargetOs::kWindows
                                 ? "C:\\nowhere\\stories"
                                 : "/nowhere/stories";

// A full launch against the stand-in spawner: everything up to and including the spawn is real.
class LaunchRig {
 public:
  LaunchRig() {
    // The rig lays out an installation with a backend program and a ui folder, plus the user's
    // home, documents and application data folders.
    resources_ = dir_.make_dir("install");
    dir_.write("install/backend/" + backend_program_name(), "#!/bin/sh\n");
    dir_.make_dir("install/ui");
    context_.resource_dir = resources_;
    context_.user_folders.profile = dir_.make_dir("home");
    context_.user_folders.documents = dir_.make_dir("home/Documents");
    context_.user_folders.app_data_root = dir_.make_dir("home/.local/share");
    context_.identifier = "com.orivane.app";
    context_.version = ORIVANE_VERSION;
    app_data_ = *context_.user_folders.app_data_root / "com.orivane.app";
    // Byte i is i * 9, so the 32 token bytes are fixed: 00, 09, 12, 1b and so on, ending at 31 * 9
    // = 279, which wraps to 0x17.
    options_.random = [](std::span<std::uint8_t> out) -> Result<void> {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 9);
      return {};
    };
    // Counts and records each spawn; when spawn_error_ is set it fails with that text, otherwise
    // it returns a child whose stdout is stdout_text_.
    options_.spawn = [this](const platform::SpawnOptions& spawn) -> Result<platform::SpawnedChild> {
      ++spawns_;
      spawned_with_ = spawn;
      if (spawn_error_) return Error{*spawn_error_};
      platform::SpawnedChild child;
      child.process = std::make_unique<FakeChild>(child_);
      child.stdout_stream = std::make_unique<TextStream>(stdout_text_);
      return child;
    };
  }

  // The studio URL; the port answered beside it is the one the backend announced.
  Result<std::string> launch() {
    auto started = launch_backend(context_, backend_, options_);
    if (!started) return started.error();
    // The URL must begin with the loopback address and the port the launch returned.
    EXPECT_EQ(started->url.find("http://127.0.0.1:" + std::to_string(started->port) + "/"), 0u);
    announced_port_ = started->port;
    return started->url;
  }

  testing::TempDir dir_;
  fs::path resources_;
  fs::path app_data_;
  LaunchContext context_;
  LaunchOptions options_;
  Backend backend_;
  std::shared_ptr<ChildLog> child_ = std::make_shared<ChildLog>();
  // A line before the readiness line checks that earlier output is skipped.
  std::string stdout_text_ = "starting\nTLX_READY port=8765\n";
  std::optional<std::string> spawn_error_;
  int spawns_ = 0;
  platform::SpawnOptions spawned_with_;
  std::uint16_t announced_port_ = 0;
};

class LaunchTest : public ::testing::Test, public LaunchRig {};

TEST_F(LaunchTest, StartsProgramWithEnvironmentAndReturnsStudioUrl) {
  // The 64 hex digits of the 32 bytes produced by the rig's random source.
  const std::string token = "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17";
  const auto url = launch();
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(*url,
            std::string("http://127.0.0.1:8765/studio.html?v=") + ORIVANE_VERSION + "&t=" + token);
  EXPECT_EQ(announced_port_, 8765);

  // With no remembered folder, stories go to an Orivane folder in Documents, which the launch
  // creates.
  const fs::path documents_folder = *context_.user_folders.documents / "Orivane";
  EXPECT_EQ(spawned_with_.program, resources_ / "backend" / backend_program_name());
  EXPECT_EQ(spawned_with_.working_dir, resources_ / "backend");
  EXPECT_NE(spawned_with_.stderr_file, nullptr);
  // Compared as an ordered list, so the order counts; the media tools entry sits at index 5 and is
  // empty when no such folder exists.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"TLX_TOKEN", token},
      {"TLX_VERSION", ORIVANE_VERSION},
      {"TLX_UI_DIR", (resources_ / "ui").string()},
      {"TLX_DATA_DIR", documents_folder.string()},
      {"TLX_PORT_FILE", (app_data_ / "port.txt").string()},
      {"TLX_FFMPEG_DIR", ""},
      {"TLX_LOG_DIR", (app_data_ / "logs").string()},
      {"TLX_EXIT_WHEN_STDIN_CLOSES", "1"},
      {"PYTHONUTF8", "1"},
  };
  EXPECT_EQ(spawned_with_.extra_environment, expected);
  EXPECT_TRUE(backend_.holds_child());
  EXPECT_TRUE(fs::is_directory(documents_folder));
}

TEST_F(LaunchTest, MediaToolsFolderFromEitherPlace) {
  // The second pass creates ffmpeg while resources/ffmpeg still exists, so when both are present
  // the plain ffmpeg folder is chosen.
  for (const std::string folder : {"resources/ffmpeg", "ffmpeg"}) {
    dir_.make_dir("install/" + folder);
    ASSERT_TRUE(launch());
    EXPECT_EQ(spawned_with_.extra_environment[5].first, "TLX_FFMPEG_DIR");
    EXPECT_EQ(spawned_with_.extra_environment[5].second, (resources_ / folder).string());
  }
}

// Each case arranges a fresh rig, expects its exact message, and checks that nothing was spawned
// and no child was recorded.
TEST(Launch, FailuresBeforeTheSpawnStartNothing) {
  struct Case {
    const char* name;
    std::function<void(LaunchRig&)> arrange;
    std::function<std::string(const LaunchRig&)> message;
  };
  const std::vector<Case> cases = {
      {"no backend folder", [](LaunchRig& r) { fs::remove_all(r.resources_ / "backend"); },
       [](const LaunchRig& r) { return "ملفات الباكند غير موجودة داخل " + r.resources_.string(); }},
      {"no interface folder", [](LaunchRig& r) { fs::remove_all(r.resources_ / "ui"); },
       [](const LaunchRig&) { return std::string("ملفات الواجهة غير موجودة"); }},
      {"program is a folder",
       [](LaunchRig& r) {
         fs::remove(r.resources_ / "backend" / backend_program_name());
         r.dir_.make_dir("install/backend/" + backend_program_name());
       },
       [](const LaunchRig& r) {
         return "ملف التشغيل غير موجود: " +
                (r.resources_ / "backend" / backend_program_name()).string();
       }},
      {"no application data root",
       [](LaunchRig& r) { r.context_.user_folders.app_data_root.reset(); },
       [](const LaunchRig&) { return std::string("unknown path"); }},
      {"application data folder is a file",
       [](LaunchRig& r) { r.dir_.write("home/.local/share/com.orivane.app", "in the way"); },
       [](const LaunchRig& r) {
         // On Windows the expected text comes from the system's own failure to make the folder;
         // elsewhere it is the ENOTDIR text.
         if (platform::kTargetOs == platform::TargetOs::kWindows)  // the system's own code
           return platform::make_directories(r.app_data_ / "logs").error().message;
         return platform::os_error_text(ENOTDIR);
       }},
      {"remembered stories folder gone",
       [](LaunchRig& r) {
         r.dir_.write("home/.local/share/com.orivane.app/data_dir.txt", kNowhere);
       },
       [](const LaunchRig&) { return stories::missing_folder_message(kNowhere); }},
      {"remembered stories folder is a file",
       [](LaunchRig& r) {
         const auto file = r.dir_.write("a-file", "x");
         r.dir_.write("home/.local/share/com.orivane.app/data_dir.txt", file.string());
       },
       [](const LaunchRig& r) {
         return stories::missing_folder_message(r.dir_.path() / "a-file");
       }},
      // Both of these started the backend on another folder than the one written.
      {"remembered path relative",
       [](LaunchRig& r) { r.dir_.write("home/.local/share/com.orivane.app/data_dir.txt", "."); },
       [](const LaunchRig&) { return stories::missing_folder_message("."); }},
      {"remembered path holding a NUL",
       [](LaunchRig& r) {
         // The explicit length 9 keeps the embedded NUL, which a plain string literal would cut
         // off at.
         r.dir_.write("home/.local/share/com.orivane.app/data_dir.txt",
                      r.dir_.path().string() + std::string("\0/stories", 9));
       },
       [](const LaunchRig& r) {
         return stories::missing_folder_message(r.dir_.path().string() +
                                                std::string("\0/stories", 9));
       }},
      {"no random bytes",
       [](LaunchRig& r) {
         r.options_.random = [](std::span<std::uint8_t>) -> Result<void> {
           return Error{"Function not implemented (os error 38)"};
         };
       },
       [](const LaunchRig&) {
         return std::string("تعذّر إنشاء رمز التشغيل: Function not implemented (os error 38)");
       }},
  };
  for (const auto& c : cases) {
    LaunchRig rig;
    c.arrange(rig);
    const auto result = rig.launch();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message(rig)) << c.name;
    EXPECT_EQ(rig.spawns_, 0) << c.name;
    EXPECT_FALSE(rig.backend_.holds_child()) << c.name;
  }
}

TEST_F(LaunchTest, LogFolderIsMadeEvenWhenTheStoriesFolderIsMissing) {
  // The remembered stories folder is missing, but the log folder and backend.log still have to be
  // made before the launch fails.
  dir_.write("home/.local/share/com.orivane.app/data_dir.txt", kNowhere);
  ASSERT_FALSE(launch());
  EXPECT_TRUE(fs::exists(app_data_ / "logs" / "backend.log"));
  // A missing remembered folder is reported, never created.
  EXPECT_FALSE(fs::exists(kNowhere));
}

TEST_F(LaunchTest, SpawnFailureNamesProgramAndError) {
  spawn_error_ = "Exec format error (os error 8)";
  const auto result = launch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "تعذّر تشغيل الباكند (" +
                                        (resources_ / "backend" / backend_program_name()).string() +
                                        "): Exec format error (os error 8)");
  EXPECT_FALSE(backend_.holds_child());
}

TEST_F(LaunchTest, TokenIsNeverLogged) {
  stdout_text_ = "TLX_READY port=1\n";
  const auto url = launch();
  ASSERT_TRUE(url);
  // The token is the URL's last 64 characters; every file under the temporary tree is searched for
  // it.
  const std::string token = url->substr(url->size() - 64);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing::read_text(entry.path()).find(token), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace orivane::backend
