// Starting an installer on Windows: ShellExecuteW with the one argument list, read back by a
// fake installer through CommandLineToArgvW, and the texts of a start that fails.
#include "platform/installer_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/os_error.h"
#include "support/temp_dir.h"
#include "support/windows_process.h"
#include "updates/installer_command.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kFakeInstaller = testing::helper_program("fake_installer.exe");

// Each '\n'-ended line becomes one element and an empty line an empty element, so the empty shell
// argument still shows up in the comparison; empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(WindowsInstallerLaunch, InstallerReceivesTheUpdateFlagsAndEachShellArgumentIntact) {
  testing::TempDir temp;
  // Spaces in the installer's own path check that the program name is quoted as well as the
  // arguments.
  const fs::path installer = temp.path() / "Orivane 0.2.7 installer.exe";
  fs::copy_file(kFakeInstaller, installer);
  const std::vector<std::string> shell_arguments = {
      "story.txt", "two words", "say \"hi\"", "C:\\my path\\", "", "back\\\\slash", "قصة"};
  const InstallerCommand command = updates::executable_installer_command(
      installer, updates::InstallMode::kPassive, shell_arguments);

  std::vector<int> exits;
  auto launcher = make_installer_launcher([&](int code) { exits.push_back(code); });
  const auto started = launcher->start(command);
  ASSERT_TRUE(started) << started.error().message;

  const fs::path received = temp.path() / "received.txt";
  // The start returns before the installer has written anything, so this polls for up to 20 s.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(received) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  // The update flags come first, then "/ARGS", then every shell argument in its original order.
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), shell_arguments.begin(), shell_arguments.end());
  EXPECT_EQ(lines_of(testing::read_text(received)), expected);
  EXPECT_TRUE(exits.empty()) << "start alone never ends the process";
}

TEST(WindowsInstallerLaunch, MissingInstallerGivesTheFileNotFoundTextAndCode) {
  testing::TempDir temp;
  auto launcher = make_installer_launcher([](int) {});
  // Nothing has created gone.exe in the fresh temp folder, so the start must fail.
  const auto started = launcher->start(InstallerCommand{temp.path() / "gone.exe", {{"/S"}}});
  ASSERT_FALSE(started);
  // The wording is the system's (Wine's differs from Windows'); the code is not.
  EXPECT_TRUE(started.error().message.ends_with(" (os error 2)")) << started.error().message;
  // An exact match means the launcher adds no text of its own to the system's message.
  EXPECT_EQ(started.error().message, system_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace orivane::platform
