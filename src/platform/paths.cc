// Path rules that are the same on every system.
#include "platform/paths.h"

namespace orivane::platform {

Result<Path> app_data_dir(const UserFolders& folders, std::string_view identifier) {
  if (!folders.app_data_root) return Error{"unknown path"};
  return *folders.app_data_root / path_from_utf8(identifier);
}

std::string path_bytes(const Path& path) {
  // u8string() converts only where the native form is not already bytes.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace orivane::platform
