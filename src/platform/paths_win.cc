#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

std::optional<Path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::optional<Path> folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path && *path)
    folder = Path(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

UserFolders current_user_folders() {
  UserFolders folders;
  folders.profile = known_folder(FOLDERID_Profile);
  folders.documents = known_folder(FOLDERID_Documents);
  folders.app_data_root = known_folder(FOLDERID_RoamingAppData);
  return folders;
}

Result<Path> executable_dir() {
  // The length is not known up front; a path longer than the buffer comes back cut short.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return system_error(::GetLastError());
    if (length < buffer.size()) {
      buffer.resize(length);
      return Path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// GetCurrentDirectoryW rather than std::filesystem::current_path, whose library part brings the
// C++ streams and locales into the program.
std::optional<Path> current_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::nullopt;
    // Too small: the answer is the size needed, the terminating null included.
    if (length >= buffer.size()) {
      buffer.resize(length);
      continue;
    }
    buffer.resize(length);
    return Path(std::move(buffer));
  }
}

Path system_temp_dir() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
  return Path(std::wstring_view(buffer, length));
}

std::optional<Path> system_root() {
  // The system answers the Windows folder itself, so that a changed SYSTEMROOT in the environment
  // this program was started with cannot choose which msiexec.exe runs.
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return Path(std::wstring_view(buffer, length));
}

std::string path_text(const Path& path) { return utf8_from_wide(path.native()); }

Path path_from_utf8(std::string_view text) { return Path(wide_from_utf8(text)); }

}  // namespace orivane::platform
