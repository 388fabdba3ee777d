#include <windows.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/kept_install.h"
#include "platform/os_error.h"
#include "platform/restart.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

// The names the Windows installer gives its files.
constexpr wchar_t kInstallMarker[] = L".orivane-install";
constexpr wchar_t kVersionMarker[] = L".orivane-version";
constexpr wchar_t kKeptSuffix[] = L".old";
constexpr wchar_t kProgram[] = L"orivane.exe";
constexpr wchar_t kUninstaller[] = L"uninstall.exe";
// A marker holds one word, a version marker one version text.
constexpr std::uint64_t kMaxMarkerBytes = 256;

bool marker_says_installed(const Path& folder) {
  auto marker = read_regular_file(folder / kInstallMarker, kMaxMarkerBytes);
  return marker && marker->starts_with("installed");
}

// A folder, not a junction or a link to one.
bool real_directory(const Path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Starts `uninstaller` with `request`, silent, detached: no handle of this process is inherited.
// CreateProcessW rather than ShellExecuteW: the removal is asked from the start-up thread, and the
// uninstaller (per user, like the install) asks for no elevation.
Result<void> start_uninstaller(const Path& uninstaller, const char* request) {
  const std::vector<CommandArgument> arguments = {
      {utf8_from_wide(uninstaller.native())}, {"/S"}, {request}};
  std::wstring command_line = wide_from_utf8(windows_command_line(arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(uninstaller.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started))
    return Error{path_text(uninstaller) + ": " + last_os_error_text()};
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return {};
}

// The uninstaller that this version's installer wrote does the folder work: Windows does not let
// a folder be renamed while a program runs from it, and that uninstaller runs from a copy of
// itself elsewhere, waits for this program to end where it must, and moves and deletes only by
// the lists the installer left.
class WindowsKeptInstalls final : public KeptInstalls {
 public:
  explicit WindowsKeptInstalls(Path program_dir) : program_dir_(std::move(program_dir)) {}

  std::optional<KeptInstall> find() override {
    if (program_dir_.filename().empty()) return std::nullopt;
    if (!marker_says_installed(program_dir_)) return std::nullopt;
    if (!regular_file_exists(program_dir_ / kUninstaller)) return std::nullopt;
    const Path folder(program_dir_.native() + kKeptSuffix);
    if (!real_directory(folder) || !marker_says_installed(folder)) return std::nullopt;
    if (!regular_file_exists(folder / kProgram)) return std::nullopt;
    auto version = read_regular_file(folder / kVersionMarker, kMaxMarkerBytes);
    if (!version) return std::nullopt;
    return KeptInstall{folder, std::move(*version)};
  }

  Result<void> remove(const KeptInstall& kept) override {
    if (auto found = still_kept(kept); !found) return found.error();
    return start_uninstaller(program_dir_ / kUninstaller, "/REMOVE-PREVIOUS");
  }

  Error go_back(const KeptInstall& kept, const std::function<void()>& before_start) override {
    if (auto found = still_kept(kept); !found) return found.error();
    // The uninstaller waits for this program to end, swaps the folders back and starts the kept
    // version's program.
    auto started = start_uninstaller(program_dir_ / kUninstaller, "/GO-BACK");
    if (!started) return started.error();
    if (before_start) before_start();
    exit_process(0);
  }

 private:
  Result<void> still_kept(const KeptInstall& kept) {
    auto now = find();
    if (!now || now->folder != kept.folder || now->version_marker != kept.version_marker)
      return Error{"the previous version is no longer kept beside " + path_text(program_dir_)};
    return {};
  }

  Path program_dir_;
};

}  // namespace

std::unique_ptr<KeptInstalls> make_kept_installs(Path program_dir) {
  return std::make_unique<WindowsKeptInstalls>(std::move(program_dir));
}

}  // namespace orivane::platform
