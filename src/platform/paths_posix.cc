/*
 * Looks up Linux folders through GLib and the environment: the home, Documents and XDG data
 * folders, each left unset when GLib answers NULL or an empty string, the executable's folder from
 * the /proc/self/exe link, the working folder and the temporary folder.
 */
#include <glib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace orivane::platform {

UserFolders current_user_folders() {
  UserFolders folders;
  if (const char* home = g_get_home_dir(); home && *home) folders.profile = Path(home);
  // GLib reads the XDG user-dirs file; an unset DOCUMENTS entry answers NULL, which counts as
  // "cannot be looked up".
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      documents && *documents)
    folders.documents = Path(documents);
  if (const char* data = g_get_user_data_dir(); data && *data) folders.app_data_root = Path(data);
  return folders;
}

Result<Path> executable_dir() {
  std::error_code error;
  // The link names the running binary's resolved path, so a symlinked launcher still yields the
  // real program folder.
  const Path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return os_error(error);
  return self.parent_path();
}

std::optional<Path> current_dir() {
  std::error_code error;
  Path dir = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return dir;
}

Path system_temp_dir() {
  // An empty TMPDIR counts as unset and falls back to /tmp.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) return Path(tmpdir);
  return Path("/tmp");
}

std::optional<Path> system_root() { return std::nullopt; }

std::string path_text(const Path& path) { return to_valid_utf8(path.native()); }

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

}  // namespace orivane::platform
