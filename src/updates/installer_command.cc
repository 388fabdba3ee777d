/*
 * Tells a downloaded installer's kind from its first bytes and builds the temporary folder name,
 * the file name and the command line that install_release uses to write and start it.
 * install_release gets the kind through installer_file, names a new folder with a suffix from
 * random_suffix_from, names the file by kind, then picks msi_installer_command for a Windows
 * Installer package and executable_installer_command for every other kind. Each function here
 * works from its arguments alone and shares no state.
 */
#include "updates/installer_command.h"

namespace orivane::updates {
namespace {

constexpr std::string_view kCompoundFile = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// With 62 characters, six give 62^6, about 5.7e10, possible folder names.
constexpr size_t kSuffixLength = 6;

}  // namespace

// The checks run in order and the first match wins; input shorter than a signature matches none
// and gives nothing, and an ELF program or "#!" script gives nothing unless `os` is Linux.
std::optional<InstallerKind> installer_kind(std::string_view bytes, platform::TargetOs os) {
  if (bytes.starts_with("MZ")) return InstallerKind::kExecutable;
  if (bytes.starts_with(kCompoundFile)) return InstallerKind::kWindowsInstaller;
  // "PK" and a record signature: a local file header, an empty archive's end record, or the
  // marker of a spanned archive.
  if (bytes.starts_with(std::string_view("PK\x03\x04", 4)) ||
      bytes.starts_with(std::string_view("PK\x05\x06", 4)) ||
      bytes.starts_with(std::string_view("PK\x07\x08", 4)))
    return InstallerKind::kZip;
  // The literal is split because a hex escape takes every hex digit after it, so "\x7FELF" would
  // read E and F as part of the escape.
  if (os == platform::TargetOs::kLinux && (bytes.starts_with("\x7F"
                                                             "ELF") ||
                                           bytes.starts_with("#!")))
    return InstallerKind::kNativeExecutable;
  return std::nullopt;
}

std::string installer_folder_name(std::string_view product, std::string_view version,
                                  std::string_view random_suffix) {
  return std::string(product) + "-" + std::string(version) + "-updater-" +
         std::string(random_suffix);
}

std::optional<std::string> random_suffix_from(std::span<const std::uint8_t> random_bytes) {
  // 248 is the largest multiple of 62 that fits a byte; bytes from 248 up are skipped so that
  // every character is equally likely.
  constexpr std::uint8_t kLimit = 248;
  std::string suffix;
  for (std::uint8_t byte : random_bytes) {
    // For example, byte 250 is skipped, byte 70 gives index 70 % 62 = 8, 'I', and byte 247 gives
    // index 61, '9'.
    if (byte >= kLimit) continue;
    suffix += kAlphabet[byte % kAlphabet.size()];
    if (suffix.size() == kSuffixLength) return suffix;
  }
  // Reached when fewer than six bytes were below 248, for example an empty span; random_suffix
  // turns this into kRandomUnusable.
  return std::nullopt;
}

std::string installer_file_name(std::string_view product, std::string_view version,
                                InstallerKind kind) {
  std::string name = std::string(product) + "-" + std::string(version) + "-installer";
  switch (kind) {
    case InstallerKind::kWindowsInstaller:
      return name + ".msi";
    case InstallerKind::kNativeExecutable:
      return name + ".run";
    // kExecutable takes this branch.
    default:
      return name + ".exe";
  }
}

platform::InstallerCommand executable_installer_command(
    const platform::Path& installer, InstallMode mode,
    std::span<const std::string> shell_arguments) {
  std::vector<platform::CommandArgument> items;
  // Passive and quiet each add their own flag, basic UI adds neither; so quiet mode with the
  // argument "--x" gives /S /UPDATE /R /ARGS --x.
  if (mode == InstallMode::kPassive) items.push_back({"/P"});
  if (mode == InstallMode::kQuiet) items.push_back({"/S"});
  items.push_back({"/UPDATE"});
  if (mode != InstallMode::kBasicUi) items.push_back({"/R"});
  items.push_back({"/ARGS"});
  for (const std::string& argument : shell_arguments) items.push_back({argument});
  return platform::InstallerCommand{installer, std::move(items)};
}

platform::InstallerCommand msi_installer_command(const platform::Path& package, InstallMode mode,
                                                 std::span<const std::string> shell_arguments,
                                                 const std::optional<platform::Path>& system_root) {
  const std::string program = system_root
                                  ? platform::path_text(*system_root) + "\\System32\\msiexec.exe"
                                  : std::string("msiexec.exe");
  const std::string package_text = platform::path_text(package);
  std::string launch_arguments;
  for (const std::string& argument : shell_arguments) {
    if (!launch_arguments.empty()) launch_arguments += ' ';
    for (char c : platform::quote_windows_argument(argument)) {
      launch_arguments += c;
      // Every quotation mark from the quoting is doubled, so a quoted "a b" becomes ""a b"" inside
      // LAUNCHAPPARGS="...".
      if (c == '"') launch_arguments += '"';
    }
  }
  // Any mode other than quiet or basic UI, that is passive, gets "/passive".
  const char* mode_flag = mode == InstallMode::kQuiet     ? "/quiet"
                          : mode == InstallMode::kBasicUi ? "/qb+"
                                                          : "/passive";
  // msiexec reads the property items itself; only the package path follows the argument rules.
  std::vector<platform::CommandArgument> items = {
      {"/i", true},
      {package_text},
      {mode_flag, true},
      {"/promptrestart", true},
      {"AUTOLAUNCHAPP=True", true},
      {"LAUNCHAPPARGS=\"" + launch_arguments + "\"", true}};
  return platform::InstallerCommand{platform::path_from_utf8(program), std::move(items)};
}

}  // namespace orivane::updates
