// What a downloaded installer is and how it is started: its kind from the first bytes, the names
// of the temporary folder and file, and the command lines. Pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer_launcher.h"
#include "platform/target.h"
#include "updates/updater.h"

namespace orivane::updates {

enum class InstallerKind {
  kExecutable,        // "MZ": a Windows installer program, started itself
  kWindowsInstaller,  // compound file: an .msi package, given to msiexec.exe
  kZip,               // an archive holding one of the two above
  kNativeExecutable,  // Linux only: an ELF program or a "#!" script, started itself
};

// Nothing when the bytes are of no known kind on `os`. Thread: any.
std::optional<InstallerKind> installer_kind(std::string_view bytes, platform::TargetOs os);

// "Orivane-0.2.7-updater-" followed by `random_suffix`.
std::string installer_folder_name(std::string_view product, std::string_view version,
                                  std::string_view random_suffix);
// Six letters or digits chosen by `random_bytes` (rejection sampling keeps them uniform); nothing
// when the bytes run out first. Thread: any.
std::optional<std::string> random_suffix_from(std::span<const std::uint8_t> random_bytes);
// "Orivane-0.2.7-installer.exe", ".msi" for a Windows Installer package and ".run" for a Linux
// program. Not for kZip.
std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerKind kind);

// The executable installer: "/P" (passive) | "/S" (quiet) | nothing (basic UI), "/UPDATE", "/R"
// (not in basic UI), "/ARGS", then the shell's arguments. Also used for Linux programs.
platform::InstallerCommand executable_installer_command(
    const platform::Path& installer, InstallMode mode,
    std::span<const std::string> shell_arguments);

// msiexec.exe from <SYSTEMROOT>\System32 (plain "msiexec.exe" without SYSTEMROOT): "/i", the
// package, "/passive" | "/quiet" | "/qb+", "/promptrestart", "AUTOLAUNCHAPP=True" and
// LAUNCHAPPARGS="<arguments>", each argument Windows-quoted and its quotation marks doubled as a
// quoted property value requires. The property items are verbatim: msiexec parses them itself.
platform::InstallerCommand msi_installer_command(const platform::Path& package, InstallMode mode,
                                                 std::span<const std::string> shell_arguments,
                                                 const std::optional<platform::Path>& system_root);

// The largest installer unpacked from a zip archive.
inline constexpr std::uint64_t kMaxUnpackedInstallerBytes = 1024ULL * 1024 * 1024;

}  // namespace orivane::updates
