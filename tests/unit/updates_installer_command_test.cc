/*
 * Checks the pieces used to launch a downloaded update installer. These are: finding the installer
 * kind from its leading bytes and the target system, naming its folder and file, and drawing a
 * random suffix. They also cover quoting arguments for a Windows command line, building the
 * command for a plain executable or for msiexec, and turning ShellExecuteW failure codes into
 * messages.
 */
#include <gtest/gtest.h>

#include "platform/shell_execute_text.h"
#include "updates/installer_command.h"

namespace orivane::updates {
namespace {

using platform::TargetOs;

// Only a complete leading signature counts, and only on a system where that kind can run.
// Shortened signatures, plain text, an empty file, and a shebang or native executable on the wrong
// system all give no kind.
TEST(Installer, KindComesFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    TargetOs os;
    std::optional<InstallerKind> kind;
  };
  const Case cases[] = {
      {"MZ\x90", TargetOs::kWindows, InstallerKind::kExecutable},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9), TargetOs::kWindows,
       InstallerKind::kWindowsInstaller},
      {std::string("PK\x03\x04", 4), TargetOs::kWindows, InstallerKind::kZip},
      {std::string("PK\x05\x06", 4), TargetOs::kLinux, InstallerKind::kZip},
      {"PK", TargetOs::kWindows, std::nullopt},
      {std::string("\xD0\xCF\x11\xE0", 4), TargetOs::kWindows, std::nullopt},
      {"\x7F"
       "ELF",
       TargetOs::kLinux, InstallerKind::kNativeExecutable},
      {"#!/bin/sh", TargetOs::kLinux, InstallerKind::kNativeExecutable},
      {"#!/bin/sh", TargetOs::kWindows, std::nullopt},
      {"\x7F"
       "ELF",
       TargetOs::kWindows, std::nullopt},
      {"hello", TargetOs::kLinux, std::nullopt},
      {"", TargetOs::kLinux, std::nullopt},
      {"M", TargetOs::kWindows, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(installer_kind(c.bytes, c.os), c.kind) << c.bytes;
}

// The folder is name-version-updater-suffix; the file is name-version-installer with an extension
// chosen by the kind.
TEST(Installer, NamesOfFolderAndFile) {
  EXPECT_EQ(installer_folder_name("Orivane", "0.2.7", "a1B2c3"), "Orivane-0.2.7-updater-a1B2c3");
  EXPECT_EQ(installer_file_name("Orivane", "0.2.7", InstallerKind::kExecutable),
            "Orivane-0.2.7-installer.exe");
  EXPECT_EQ(installer_file_name("Orivane", "0.2.7", InstallerKind::kWindowsInstaller),
            "Orivane-0.2.7-installer.msi");
  EXPECT_EQ(installer_file_name("Orivane", "0.2.7", InstallerKind::kNativeExecutable),
            "Orivane-0.2.7-installer.run");
}

TEST(Installer, RandomSuffixIsSixLettersOrDigitsWithoutBias) {
  // 0 -> 'A', 61 -> '9', 62 wraps to 'A'; 248 and above are skipped.
  const std::uint8_t bytes[] = {0, 248, 255, 61, 62, 25, 26, 51, 52};
  // Trace: 0 gives A, 248 and 255 are skipped, 61 gives 9, 62 gives A again, 25 gives Z and 26
  // gives a. Then 51 gives z and fills the sixth place, so 52 is never read. 248 is 4 times 62,
  // the count of letters and digits, so each symbol is equally likely.
  EXPECT_EQ(random_suffix_from(bytes), "A9AZaz");
  // 250 is skipped, leaving five usable bytes for six places, so no suffix is made.
  const std::uint8_t too_few[] = {1, 2, 250, 3, 4, 5};
  EXPECT_EQ(random_suffix_from(too_few), std::nullopt);
}

TEST(Installer, WindowsQuotingRoundTripsTheUsualRules) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // Quotes are added only for an empty argument or one holding a blank or tab. Inside quotes, each
  // quote is escaped, and backslashes are doubled only before a quote or the closing quote. For
  // example, a\"b gets its backslash doubled and the quote its own escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\path\\", "C:\\path\\"},  // no blank: backslashes stay as they are
      {"C:\\my path\\", "\"C:\\my path\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},  // backslashes not before a quote stay single
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(Installer, ExecutableCommandLine) {
  const platform::Path file = "C:\\Temp\\Orivane-0.2.7-installer.exe";
  const std::vector<std::string> none;
  const std::vector<std::string> args = {"--flag", "two words", ""};
  struct Case {
    InstallMode mode;
    const std::vector<std::string>* args;
    const char* parameters;
  };
  // Passive and quiet differ only in their first flag, and both add /R; basic UI has neither.
  // Extra arguments follow /ARGS, each quoted by the rules above, so the empty one becomes "".
  const Case cases[] = {
      {InstallMode::kPassive, &none, "/P /UPDATE /R /ARGS"},
      {InstallMode::kQuiet, &none, "/S /UPDATE /R /ARGS"},
      {InstallMode::kBasicUi, &none, "/UPDATE /ARGS"},
      {InstallMode::kPassive, &args, "/P /UPDATE /R /ARGS --flag \"two words\" \"\""},
  };
  for (const Case& c : cases) {
    const auto command = executable_installer_command(file, c.mode, *c.args);
    EXPECT_EQ(command.program, file);
    EXPECT_EQ(platform::windows_command_line(command.arguments), c.parameters);
  }
  // On Linux the items go to the program unquoted, one argv entry each.
  EXPECT_EQ(platform::argument_texts(
                executable_installer_command(file, InstallMode::kPassive, args).arguments),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--flag", "two words", ""}));
}

TEST(Installer, MsiexecCommandLine) {
  const platform::Path package = "C:\\Users\\A B\\Temp\\Orivane-0.2.7-installer.msi";
  const std::vector<std::string> args = {"--x", "say \"hi\""};
  // Given a Windows folder, the program is msiexec.exe in its System32; without one it is the bare
  // name. The package path is quoted because of its blank.
  const auto command =
      msi_installer_command(package, InstallMode::kPassive, args, platform::Path("C:\\Windows"));
  EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
  // LAUNCHAPPARGS holds the extras as one Windows command line, --x "say \"hi\"". Every quote in
  // it is then doubled and the whole is wrapped in quotes. With no extras it is just a pair of
  // quotes.
  EXPECT_EQ(platform::windows_command_line(command.arguments),
            "/i \"C:\\Users\\A B\\Temp\\Orivane-0.2.7-installer.msi\" /passive /promptrestart "
            "AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--x \"\"say \\\"\"hi\\\"\"\"\"\"");

  const std::vector<std::string> none;
  EXPECT_EQ(msi_installer_command(package, InstallMode::kQuiet, none, std::nullopt).program,
            "msiexec.exe");
  EXPECT_EQ(platform::windows_command_line(
                msi_installer_command("p.msi", InstallMode::kBasicUi, none, std::nullopt).arguments),
            "/i p.msi /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  EXPECT_EQ(platform::windows_command_line(
                msi_installer_command("p.msi", InstallMode::kQuiet, none, std::nullopt).arguments),
            "/i p.msi /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(Installer, ShellExecuteFailureTexts) {
  const auto system = [](int code) {
    return "system text (os error " + std::to_string(code) + ")";
  };
  struct Case {
    std::intptr_t code;
    std::string text;
  };
  // Codes 2, 3, 5, 8 and 11 use the system's own text through the callback; 27 and 31 share one
  // message, as do 28 to 30; any other unlisted code gets the generic ShellExecuteW text with its
  // number.
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {2, "system text (os error 2)"},
      {3, "system text (os error 3)"},
      {5, "system text (os error 5)"},
      {8, "system text (os error 8)"},
      {11, "system text (os error 11)"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {25, "ShellExecuteW failed with code 25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::shell_execute_failure_text(c.code, system), c.text);
}

}  // namespace
}  // namespace orivane::updates
