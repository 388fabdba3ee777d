// The Linux installer (packaging/linux) with a tiny program in it: where it installs, what it
// registers, how an update replaces a running copy, and that a failure leaves the old version in
// place and runnable.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_dir_posix.h"
#include "platform/instance_guard.h"
#include "support/child_process.h"
#include "support/e2e_harness.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class LinuxInstaller : public ::testing::Test {
 protected:
  LinuxInstaller() {
    home_ = temp_.make_dir("home");
    runtime_ = temp_.make_dir("runtime");
    fs::permissions(runtime_, fs::perms::owner_all);
    session_ = {"XDG_RUNTIME_DIR=" + runtime_.string()};
  }

  // An installer of VERSION whose program appends "started VERSION [arg]..." to the record.
  fs::path installer(const std::string& version) {
    const fs::path out = temp_.path() / ("Orivane-" + version + "-linux-x86_64.run");
    if (fs::exists(out)) return out;
    const fs::path layout = temp_.make_dir("layout-" + version);
    temp_.write("layout-" + version + "/orivane",
                "#!/bin/sh\n{ printf 'started " + version +
                    "'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> "
                    "\"$E2E_RECORD\"\n");
    fs::permissions(layout / "orivane", fs::perms::owner_all);
    temp_.write("layout-" + version + "/backend/run_server", "#!/bin/sh\n");
    fs::permissions(layout / "backend/run_server", fs::perms::owner_all);
    temp_.write("layout-" + version + "/ui/studio.html", "<p>" + version);
    fs::create_directories(layout / "icons");
    fs::copy_file(fs::path(ORIVANE_SOURCE_DIR) / "icons/32x32.png", layout / "icons/32x32.png");
    EXPECT_EQ(wait_for_exit_code(spawn_process(
                  {.argv = {ORIVANE_SOURCE_DIR "/packaging/linux/make-installer", "--version",
                            version, "--from", layout.string(), "--out", out.string()}})),
              0);
    return out;
  }

  pid_t start(const fs::path& installer, const std::vector<std::string>& flags) {
    std::vector<std::string> argv = {installer.string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    return spawn_process({.argv = argv,
                          .environment = environment(),
                          .working_dir = temp_.path(),
                          .stdin_file = "/dev/null",
                          .stdout_file = temp_.path() / "installer.log",
                          .stderr_file = temp_.path() / "installer.err"});
  }
  int install(const fs::path& installer, const std::vector<std::string>& flags) {
    return wait_for_exit_code(start(installer, flags));
  }

  // The record of program starts, once it has `count` lines (a program started by the installer
  // is not this test's child).
  std::vector<std::string> record(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
    auto lines = read_lines(temp_.path() / "record");
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines = read_lines(temp_.path() / "record");
    }
    return lines;
  }

  // The version folder that "current" names, as "versions/<name>".
  std::string current(const fs::path& folder) { return fs::read_symlink(folder / "current"); }
  std::vector<std::string> versions(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "versions"))
      names.push_back("versions/" + entry.path().filename().string());
    return names;
  }

  fs::path data_home() const { return home_ / ".local/share"; }

  // The installer's environment: the session's runtime folder, unless a test changes `session_`.
  std::vector<std::string> environment() const {
    std::vector<std::string> entries = {
        "HOME=" + home_.string(),
        "XDG_DATA_HOME=",
        "E2E_RECORD=" + (temp_.path() / "record").string(),
    };
    entries.insert(entries.end(), session_.begin(), session_.end());
    return environment_with(entries);
  }

  // The running copy's guard, taken where the program started in the installer's environment
  // would take it.
  platform::InstanceGuard running_copy() const {
    const std::vector<std::string> entries = environment();
    const platform::InstancePlace place = platform::instance_place_from(
        [&](const char* name) -> const char* {
          const std::string prefix = std::string(name) + "=";
          for (const std::string& entry : entries)
            if (entry.starts_with(prefix)) return entry.c_str() + prefix.size();
          return nullptr;
        },
        home_);
    auto guard = platform::acquire_instance_guard("com.orivane.app", place);
    EXPECT_TRUE(guard) << guard.error().message;
    EXPECT_EQ(guard->role(), platform::InstanceGuard::Role::kRunningCopy);
    return std::move(*guard);
  }

  TempDir temp_;
  fs::path home_;
  fs::path runtime_;
  std::vector<std::string> session_;
};

TEST_F(LinuxInstaller, InstallsForTheUserAndRegistersTheMenuEntry) {
  // Every character that the menu entry's Exec line must escape.
  const fs::path folder = temp_.path() / "My Apps/$x \"q\" `b` \\ 100%";
  ASSERT_EQ(install(installer("1.0.0"), {"/S", "/D=" + folder.string()}), 0)
      << read_text(temp_.path() / "installer.err");
  EXPECT_EQ(read_text(temp_.path() / "installer.log"), "");  // silent

  EXPECT_TRUE(current(folder).starts_with("versions/1.0.0."));
  for (const char* file : {"orivane", "backend/run_server", "ui/studio.html"})
    EXPECT_TRUE(fs::exists(folder / "current" / file)) << file;
  EXPECT_EQ(read_text(data_home() / "com.orivane.app/install-folder"), folder.string() + "\n");
  EXPECT_TRUE(fs::exists(data_home() / "icons/hicolor/32x32/apps/com.orivane.app.png"));

  const std::string entry = read_text(data_home() / "applications/com.orivane.app.desktop");
  EXPECT_THAT(entry, HasSubstr("\nExec=\"" + temp_.path().string() +
                               "/My Apps/\\\\$x \\\\\"q\\\\\" \\\\`b\\\\` \\\\\\\\ 100%%"
                               "/current/orivane\"\n"));
  EXPECT_THAT(entry, HasSubstr("\nIcon=com.orivane.app\n"));

  EXPECT_EQ(install(installer("1.0.0"), {"/S", "/NO-SUCH-FLAG"}), 2);
}

TEST_F(LinuxInstaller, AnUpdateReplacesTheRecordedInstallAndStartsTheNewVersion) {
  ASSERT_EQ(install(installer("1.0.0"), {"/S"}), 0) << read_text(temp_.path() / "installer.err");
  const fs::path folder = data_home() / "orivane";  // the default
  const fs::path user_data = data_home() / "com.orivane.app/data_dir.txt";
  std::ofstream(user_data) << "/stories";

  // As the updater starts it: no folder given, the shell's arguments after /ARGS.
  EXPECT_EQ(install(installer("1.1.0"), {"/P", "/UPDATE", "/R", "/ARGS", "two words", ""}), 0)
      << read_text(temp_.path() / "installer.err");
  EXPECT_THAT(record(1), ElementsAre("started 1.1.0 [two words] []"));
  EXPECT_TRUE(current(folder).starts_with("versions/1.1.0."));
  // The version replaced is kept, named by "previous" and marked with its version, until the new
  // one has shown its studio (the program removes it then).
  const std::string kept = fs::read_symlink(folder / "previous");
  EXPECT_TRUE(kept.starts_with("versions/1.0.0.")) << kept;
  EXPECT_EQ(read_text(folder / kept / ".orivane-version"), "1.0.0\n");
  EXPECT_THAT(versions(folder), UnorderedElementsAre(current(folder), kept));
  EXPECT_EQ(read_text(user_data), "/stories");
  EXPECT_THAT(read_text(temp_.path() / "installer.log"), HasSubstr("into " + folder.string()));

  // The next update keeps only the version it replaces: one previous version at most.
  const std::string replaced = current(folder);
  EXPECT_EQ(install(installer("1.2.0"), {"/S", "/UPDATE"}), 0)
      << read_text(temp_.path() / "installer.err");
  EXPECT_EQ(fs::read_symlink(folder / "previous"), replaced);
  EXPECT_THAT(versions(folder), UnorderedElementsAre(current(folder), replaced));
}

TEST_F(LinuxInstaller, AnUpdateWaitsForTheRunningCopyAndAPlainInstallRefusesIt) {
  ASSERT_EQ(install(installer("1.0.0"), {"/S"}), 0);
  const fs::path folder = data_home() / "orivane";
  const fs::path update = installer("1.1.0");

  // The running copy's lock is wherever the program puts it: in the session's runtime folder, or
  // without one of the user's own in a private folder of the user's cache folder. A runtime
  // folder that is another user's, or that everyone may write into, is not the user's own.
  const fs::path shared_runtime = temp_.make_dir("shared-runtime");
  fs::permissions(shared_runtime, fs::perms::all | fs::perms::sticky_bit);
  std::vector<std::vector<std::string>> sessions = {
      {"XDG_RUNTIME_DIR=" + runtime_.string()},
      {"XDG_RUNTIME_DIR=", "XDG_CACHE_HOME="},
      {"XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=" + temp_.make_dir("cache").string()},
      {"XDG_RUNTIME_DIR=relative", "XDG_CACHE_HOME=relative"},
      {"XDG_RUNTIME_DIR=" + shared_runtime.string(), "XDG_CACHE_HOME="},
  };
  // Only root may give a folder away to another user.
  const fs::path foreign_runtime = temp_.make_dir("foreign-runtime");
  fs::permissions(foreign_runtime, fs::perms::owner_all);
  if (::chown(foreign_runtime.c_str(), ::geteuid() + 1, ::getegid()) == 0)
    sessions.push_back({"XDG_RUNTIME_DIR=" + foreign_runtime.string(), "XDG_CACHE_HOME="});
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.front() + " " + session.back());
    session_ = session;
    fs::remove(temp_.path() / "record");
    fs::remove(temp_.path() / "installer.err");
    const std::string old_version = current(folder);
    auto guard = running_copy();

    EXPECT_EQ(install(update, {"/S"}), 1);
    EXPECT_THAT(read_text(temp_.path() / "installer.err"), HasSubstr("Orivane is running"));

    const pid_t updating = start(update, {"/S", "/UPDATE", "/R", "/ARGS"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = 0;
    EXPECT_EQ(::waitpid(updating, &status, WNOHANG), 0) << "the update did not wait";
    EXPECT_EQ(current(folder), old_version);
    EXPECT_FALSE(fs::exists(temp_.path() / "record"));

    guard.release();  // the running copy ends
    EXPECT_EQ(wait_for_exit_code(updating), 0);
    EXPECT_THAT(record(1), ElementsAre("started 1.1.0"));
    EXPECT_NE(current(folder), old_version);
  }
}

TEST_F(LinuxInstaller, ALockInAFolderOthersCanWriteHoldsNoInstallBack) {
  // Without a runtime folder, a lock in an instance folder that is not private to the user is not
  // the program's (the program refuses such a folder), so it cannot keep an install from going on.
  session_ = {"XDG_RUNTIME_DIR=", "XDG_CACHE_HOME="};
  const fs::path open_folder = temp_.make_dir("home/.cache/com.orivane.app");
  fs::permissions(open_folder, fs::perms::all);
  const int lock = ::open((open_folder / "com.orivane.app.lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_EQ(install(installer("1.0.0"), {"/S"}), 0) << read_text(temp_.path() / "installer.err");
  ::close(lock);
}

TEST_F(LinuxInstaller, ADamagedInstallerLeavesTheOldVersionAndStartsItAgain) {
  ASSERT_EQ(install(installer("1.0.0"), {"/S"}), 0);
  const fs::path folder = data_home() / "orivane";
  const std::string old_version = current(folder);

  const fs::path damaged = installer("1.1.0");
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(-100, std::ios::end);
    file.put('\x5a');
  }
  EXPECT_EQ(install(damaged, {"/P", "/UPDATE", "/R", "/ARGS"}), 1);
  EXPECT_THAT(read_text(temp_.path() / "installer.err"), HasSubstr("the installer is damaged"));
  EXPECT_EQ(current(folder), old_version);
  EXPECT_THAT(versions(folder), ElementsAre(old_version));  // nothing half-unpacked stays
  EXPECT_THAT(record(1), ElementsAre("started 1.0.0"));

  // A first install that failed leaves a folder the next install still takes.
  const fs::path fresh = temp_.path() / "fresh";
  EXPECT_EQ(install(damaged, {"/S", "/D=" + fresh.string()}), 1);
  EXPECT_EQ(install(installer("1.0.0"), {"/S", "/D=" + fresh.string()}), 0)
      << read_text(temp_.path() / "installer.err");
  EXPECT_TRUE(current(fresh).starts_with("versions/1.0.0."));
}

TEST_F(LinuxInstaller, NeverInstallsIntoAFolderOfOtherFilesNorRemovesWhatItDidNotMake) {
  // A folder of the user's own: refused with the reason, and left exactly as it was.
  const fs::path projects = temp_.make_dir("home/Projects");
  temp_.write("home/Projects/versions/v1-draft/chapter.txt", "once upon a time");
  EXPECT_EQ(install(installer("1.0.0"), {"/S", "/D=" + projects.string()}), 1);
  EXPECT_THAT(read_text(temp_.path() / "installer.err"),
              HasSubstr("the folder " + projects.string() +
                        " is not empty and holds no installation of Orivane"));
  EXPECT_EQ(read_text(projects / "versions/v1-draft/chapter.txt"), "once upon a time");
  EXPECT_THAT(versions(projects), ElementsAre("versions/v1-draft"));
  EXPECT_FALSE(fs::exists(projects / "current"));

  // A folder that an install of the program made: what the user put into it later outlives an
  // update; the version the update replaced goes.
  const fs::path folder = temp_.path() / "apps";
  ASSERT_EQ(install(installer("1.0.0"), {"/S", "/D=" + folder.string()}), 0)
      << read_text(temp_.path() / "installer.err");
  const std::string first = current(folder);
  // As an installer before the version marker left it: only "current" tells that it made it.
  ASSERT_TRUE(fs::remove(folder / first / ".orivane-version"));
  temp_.write("apps/versions/v1-draft/chapter.txt", "once upon a time");
  temp_.write("apps/versions/2.0.0.abcdef/notes.txt", "looks like a version");
  ASSERT_EQ(install(installer("1.1.0"), {"/S"}), 0) << read_text(temp_.path() / "installer.err");
  EXPECT_THAT(versions(folder), UnorderedElementsAre(current(folder), "versions/v1-draft",
                                                     "versions/2.0.0.abcdef"));
  EXPECT_NE(current(folder), first);
  EXPECT_EQ(read_text(folder / "versions/v1-draft/chapter.txt"), "once upon a time");
  EXPECT_EQ(read_text(folder / "versions/2.0.0.abcdef/notes.txt"), "looks like a version");
}

TEST_F(LinuxInstaller, TheBuilderTakesOnlyASemanticVersionAndQuotesWhatItWrites) {
  const fs::path layout = temp_.make_dir("layout");
  temp_.write("layout/orivane", "#!/bin/sh\n");
  fs::permissions(layout / "orivane", fs::perms::owner_all);
  const fs::path witness = temp_.path() / "ran";
  auto build = [&](const std::string& version, const fs::path& out) {
    return wait_for_exit_code(spawn_process(
        {.argv = {ORIVANE_SOURCE_DIR "/packaging/linux/make-installer", "--version", version,
                  "--from", layout.string(), "--out", out.string()},
         .working_dir = temp_.path(),
         .stdout_file = temp_.path() / "make.log",
         .stderr_file = temp_.path() / "make.log"}));
  };
  for (const std::string& version : std::vector<std::string>{"0.2.9'; touch " + witness.string() + "; : '", "0.2.9$(touch " + witness.string() + ")",
        "0.2.9\ntouch " + witness.string(), "v0.2.9", "0.2", "01.2.3", "",
        // Digits of other scripts are no version digits.
        "1\u0662.0.0", "\u0661.0.0", "1.0.0-rc.\u0663", "1.0.0+b\u0664"}) {
    SCOPED_TRACE(version);
    const fs::path out = temp_.path() / "refused.run";
    EXPECT_NE(build(version, out), 0);
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_THAT(read_text(temp_.path() / "make.log"), HasSubstr("is not a semantic version"));

  // A file name is free text; it is quoted, and one with a line break is refused.
  const fs::path odd = temp_.make_dir("odd") / "it's $(touch ran) `x`.run";
  ASSERT_EQ(build("1.0.0-rc.1+build.5", odd), 0) << read_text(temp_.path() / "make.log");
  EXPECT_NE(build("1.0.0", temp_.path() / "odd/line\nbreak.run"), 0);
  const fs::path folder = temp_.path() / "installed";
  EXPECT_EQ(install(odd, {"/S", "/D=" + folder.string()}), 0)
      << read_text(temp_.path() / "installer.err");
  EXPECT_TRUE(current(folder).starts_with("versions/1.0.0-rc.1+build.5."));
  EXPECT_EQ(install(odd, {"--help"}), 0);
  EXPECT_THAT(read_text(temp_.path() / "installer.log"), HasSubstr("it's $(touch ran) `x`.run"));
  EXPECT_FALSE(fs::exists(witness));  // "ran", also in the folder both were started in
}

}  // namespace
}  // namespace orivane::testing
