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

#include "support/child_process.h"
#include "support/e2e_harness.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class LinuxInstaller : public ::testing::Test {
 protected:
  LinuxInstaller() {
    home_ = temp_.make_dir("home");
    runtime_ = temp_.make_dir("runtime");
    fs::permissions(runtime_, fs::perms::owner_all);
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
                          .environment = environment_with({
                              "HOME=" + home_.string(),
                              "XDG_DATA_HOME=",
                              "XDG_RUNTIME_DIR=" + runtime_.string(),
                              "E2E_RECORD=" + (temp_.path() / "record").string(),
                          }),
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

  TempDir temp_;
  fs::path home_;
  fs::path runtime_;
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
  EXPECT_THAT(versions(folder), ElementsAre(current(folder)));  // the old version is gone
  EXPECT_EQ(read_text(user_data), "/stories");
  EXPECT_THAT(read_text(temp_.path() / "installer.log"), HasSubstr("into " + folder.string()));
}

TEST_F(LinuxInstaller, AnUpdateWaitsForTheRunningCopyAndAPlainInstallRefusesIt) {
  ASSERT_EQ(install(installer("1.0.0"), {"/S"}), 0);
  const fs::path folder = data_home() / "orivane";
  const std::string old_version = current(folder);
  const fs::path update = installer("1.1.0");

  // The running copy holds its single-instance lock as long as it lives.
  int lock =
      ::open((runtime_ / "com.orivane.app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  EXPECT_EQ(install(update, {"/S"}), 1);
  EXPECT_THAT(read_text(temp_.path() / "installer.err"), HasSubstr("Orivane is running"));

  const pid_t updating = start(update, {"/S", "/UPDATE", "/R", "/ARGS"});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int status = 0;
  EXPECT_EQ(::waitpid(updating, &status, WNOHANG), 0) << "the update did not wait";
  EXPECT_EQ(current(folder), old_version);
  EXPECT_FALSE(fs::exists(temp_.path() / "record"));

  ::close(lock);  // the running copy ends
  EXPECT_EQ(wait_for_exit_code(updating), 0);
  EXPECT_THAT(record(1), ElementsAre("started 1.1.0"));
  EXPECT_TRUE(current(folder).starts_with("versions/1.1.0."));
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
}

}  // namespace
}  // namespace orivane::testing
