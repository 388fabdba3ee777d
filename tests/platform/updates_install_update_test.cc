// Writing the installer to disk and choosing how to start it, with real files, real zip archives
// (made by Python's zipfile) and real minisign signatures; the start itself is recorded by a
// launcher that stands in for the system's.
#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "helpers/update_fixtures.h"
#include "updates/install_update.h"

namespace orivane::updates {
namespace {

using orivane::testing::MinisignKeys;
using orivane::testing::read_text;
using orivane::testing::TempDir;
using ::testing::ElementsAre;

class RecordingLauncher final : public platform::InstallerLauncher {
 public:
  Result<void> start(const platform::InstallerCommand& command) override {
    commands.push_back(command);
    return {};
  }
  void exit_process(int code) override { exits.push_back(code); }

  std::vector<platform::InstallerCommand> commands;
  std::vector<int> exits;
};

class NoHttp final : public platform::HttpClient {
 public:
  Result<platform::HttpResponse> get(const std::string&, const std::string&,
                                     const platform::HttpLimits&) override {
    ADD_FAILURE() << "installing must not use the network";
    return Error{"no network"};
  }
};

class InstallFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir;
    keys_ = new MinisignKeys(*keys_dir_, "release");
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete keys_dir_;
  }

  UpdateContext context() {
    return UpdateContext{
        .config = {.endpoint = "https://updates.invalid/latest.json",
                   .pubkey_base64 = keys_->public_key_base64(),
                   .current_version = "0.2.6",
                   .require_signed_version = true,
                   .allow_downgrades = false,
                   .install_mode = "passive"},
        .user_folders = {.profile = {}, .documents = {}, .app_data_root = home_.path()},
        .identifier = "com.orivane.app",
        .http = http_,
        .found = found_,
        .ready = ready_,
        .evaluate_in_main = {},
        .product_name = "Orivane",
        .temp_root = temp_root_,
        .shell_arguments = {},
        .system_root = platform::Path("C:\\Windows"),
        .bounds = {},
        .deliver_news = {},
        .deliver_progress = {},
    };
  }

  DownloadedUpdate signed_update(const std::string& bytes) {
    const auto file = home_.write("download.bin", bytes);
    return DownloadedUpdate{
        Release{"0.2.7", "https://updates.invalid/x",
                platform::encode_base64(keys_->sign(file, "version:0.2.7"))},
        bytes};
  }

  // A zip archive whose members are given as name/content pairs, in order.
  std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    int index = 0;
    for (const auto& [name, content] : members) {
      home_.write("member" + std::to_string(index), content);
      script +=
          "z.write(sys.argv[2] + '/member" + std::to_string(index) + "', " + "'" + name + "')\n";
      ++index;
    }
    script += "z.close()\n";
    const auto script_file = home_.write("make_zip.py", script);
    const auto archive = home_.path() / "archive.zip";
    EXPECT_EQ(orivane::testing::run_program(
                  {"python3", script_file.string(), archive.string(), home_.path().string()},
                  home_.path()),
              0);
    return read_text(archive);
  }

  // Everything under the temporary root, relative to it.
  std::vector<std::string> temp_tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_root_))
      entries.push_back(std::filesystem::relative(entry.path(), temp_root_).string());
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  static inline TempDir* keys_dir_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;
  TempDir home_;
  platform::Path temp_root_ = home_.make_dir("tmp");
  NoHttp http_;
  FoundUpdate found_;
  ReadyUpdate ready_;
  RecordingLauncher launcher_;
};

TEST_F(InstallFiles, EachKindIsWrittenAndStartedItsWay) {
  const std::string exe = "MZ\x90\x00 a windows program";
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " a package";
  struct Case {
    const char* name;
    std::string download;
    std::string file_name;
    std::string written;
    bool msiexec;
  };
  const Case cases[] = {
      {"executable", exe, "Orivane-0.2.7-installer.exe", exe, false},
      {"package", msi, "Orivane-0.2.7-installer.msi", msi, true},
      // Only the first exe or msi member is taken, whatever its folder inside the archive, and it
      // is written under our own name: a member named to climb out of the folder cannot.
      {"zip with a climbing exe",
       zip({{"docs/readme.txt", "read me"}, {"../../outside/setup.EXE", exe}, {"b.msi", msi}}),
       "Orivane-0.2.7-installer.exe", exe, false},
      {"zip with an msi first", zip({{"setup.msi", msi}, {"setup.exe", exe}}),
       "Orivane-0.2.7-installer.msi", msi, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(temp_root_);
    std::filesystem::create_directory(temp_root_);
    launcher_.commands.clear();
    launcher_.exits.clear();
    auto ctx = context();
    ASSERT_TRUE(install_release(ctx, signed_update(c.download), launcher_));
    EXPECT_THAT(launcher_.exits, ElementsAre(0));

    const std::vector<std::string> tree = temp_tree();
    ASSERT_EQ(tree.size(), 2u);
    const std::string installer = tree[0] + "/" + c.file_name;
    EXPECT_EQ(tree[1], installer);
    EXPECT_EQ(read_text(temp_root_ / installer), c.written);
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "outside"));

    ASSERT_EQ(launcher_.commands.size(), 1u);
    const platform::InstallerCommand& command = launcher_.commands[0];
    if (c.msiexec) {
      EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
      EXPECT_EQ(platform::windows_command_line(command.arguments),
                "/i " + (temp_root_ / installer).string() +
                    " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    } else {
      EXPECT_EQ(command.program, temp_root_ / installer);
      EXPECT_EQ(platform::windows_command_line(command.arguments), "/P /UPDATE /R /ARGS");
    }
  }
}

TEST_F(InstallFiles, FailuresNameTheirCause) {
  struct Case {
    const char* name;
    DownloadedUpdate update;
    std::string error;
  };
  DownloadedUpdate unsigned_change = signed_update("#!/bin/sh\n");
  unsigned_change.installer = "#!/bin/bash";
  const Case cases[] = {
      {"changed after the download", unsigned_change,
       "the update signature does not match the downloaded file"},
      {"text", signed_update("just text"), "invalid updater binary format"},
      {"zip without an installer", signed_update(zip({{"readme.txt", "x"}, {"exe", "no dot"}})),
       "binary for the current target not found in the archive"},
      {"broken zip", signed_update(std::string("PK\x03\x04", 4) + "garbage"),
       "the archive cannot be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = context();
    const Result<void> result = install_release(ctx, c.update, launcher_);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, ::testing::StartsWith(c.error));
    EXPECT_TRUE(launcher_.commands.empty());
    EXPECT_TRUE(temp_tree().empty());
  }
}

TEST_F(InstallFiles, UnwritableTemporaryFolderGivesTheSystemText) {
  // Root ignores permission bits, so the temporary "folder" is a file: nothing can be made in it.
  const auto file = home_.write("not-a-folder", "x");
  auto ctx = context();
  ctx.temp_root = file;
  const Result<void> result = install_release(ctx, signed_update("#!/bin/sh\nexit 0\n"), launcher_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
  EXPECT_TRUE(launcher_.commands.empty());
}

TEST_F(InstallFiles, AProgramThatCannotRunIsReportedAndRestarts) {
  // The real launcher: an ELF header with nothing behind it cannot be executed.
  auto ctx = context();
  ctx.ready.put(
      signed_update("\x7F"
                    "ELF but truncated"));
  std::vector<std::string> calls;
  auto launcher = platform::make_installer_launcher([&](int) { calls.push_back("exit"); });
  const Result<void> result = install_update(
      ctx, [&] { calls.push_back("stop_backend"); }, [&] { calls.push_back("restart"); },
      *launcher);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Exec format error (os error 8)");
  EXPECT_THAT(calls, ElementsAre("stop_backend", "restart"));
}

TEST_F(InstallFiles, InstallerStartsWithDefaultSignals) {
  // This process ignores SIGPIPE, as the program does once GLib's sockets are in use; an ignored
  // signal survives exec, so the installer must be given the default back. It records its own
  // signal state from /proc.
  const auto record = home_.path() / "signals.txt";
  const std::string script = "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + record.string() +
                             ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() +
                             "'\n";
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  auto ctx = context();
  auto launcher = platform::make_installer_launcher([](int) {});
  const Result<void> started = install_release(ctx, signed_update(script), *launcher);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started) << started.error().message;

  // Waiting for the detached installer to finish its one line of work.
  for (int turn = 0; turn < 600 && !std::filesystem::exists(record); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string text = read_text(record);
  ASSERT_TRUE(text.starts_with("SigIgn:")) << text;
  const unsigned long long ignored = std::stoull(text.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << text;
}

TEST_F(InstallFiles, InstallerInheritsOnlyTheStandardDescriptors) {
  // A pipe made without close-on-exec, as libraries make them: its write end, held by the
  // installer, would keep its reader from ever seeing the end.
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  // The installer names its process and then becomes `sleep`, whose descriptors are looked at
  // from here.
  const auto record = home_.path() / "pid.txt";
  const std::string script = "#!/bin/sh\necho $$ > '" + record.string() + ".tmp' && mv '" +
                             record.string() + ".tmp' '" + record.string() + "'\nexec sleep 30\n";
  auto ctx = context();
  auto launcher = platform::make_installer_launcher([](int) {});
  const Result<void> started = install_release(ctx, signed_update(script), *launcher);
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_TRUE(started) << started.error().message;

  for (int turn = 0; turn < 600 && !std::filesystem::exists(record); ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t pid = std::stoi(read_text(record));
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  for (int turn = 0; turn < 600 && read_text(proc / "comm") != "sleep\n"; ++turn)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd"))
    descriptors.push_back(entry.path().filename());
  ::kill(pid, SIGKILL);
  std::sort(descriptors.begin(), descriptors.end());
  EXPECT_THAT(descriptors, ElementsAre("0", "1", "2"));
}

}  // namespace
}  // namespace orivane::updates
