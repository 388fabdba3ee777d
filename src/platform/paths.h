// Known folders and path text. Logic never looks folders up itself: it is handed a UserFolders
// value, so tests give it temporary folders and never the real home.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orivane::platform {

using Path = std::filesystem::path;

struct UserFolders {
  // The user's profile (home) folder.
  std::optional<Path> profile;
  // The user's Documents folder, when the system names one.
  std::optional<Path> documents;
  // The per-user roaming application data root (Windows: FOLDERID_RoamingAppData; Linux:
  // $XDG_DATA_HOME, by default ~/.local/share).
  std::optional<Path> app_data_root;
};

// Looks the folders up for the current user. Thread: any.
UserFolders current_user_folders();

// The application data folder: the roaming root joined with the application identifier.
// Fails with "unknown path" when the root cannot be looked up. Thread: any.
Result<Path> app_data_dir(const UserFolders& folders, std::string_view identifier);

// The folder that holds the running executable. Thread: any.
Result<Path> executable_dir();

// The process's working folder; nothing when it cannot be read (removed, or too long). Thread:
// any.
std::optional<Path> current_dir();

// The user's temporary folder ($TMPDIR or /tmp; GetTempPathW on Windows). Thread: any.
Path system_temp_dir();
// The Windows folder (%SYSTEMROOT%), where System32\msiexec.exe lives; nothing on Linux.
// Thread: any.
std::optional<Path> system_root();

// The path as UTF-8 text for messages and scripts; ill-formed text becomes U+FFFD. Thread: any.
std::string path_text(const Path& path);
// A native path from UTF-8 text. Thread: any.
Path path_from_utf8(std::string_view text);
// The path as it is handed on to another program (a child's environment, the instance
// hand-over): its own bytes on Linux, which need not be UTF-8, and UTF-8 on Windows. Nothing is
// replaced, unlike path_text. Thread: any.
std::string path_bytes(const Path& path);

}  // namespace orivane::platform
