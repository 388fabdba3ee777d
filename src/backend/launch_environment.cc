/*
 * Builds what the backend is launched with: find_resource_dir tries the plain folder name and then
 * the fallback under the base, and backend_environment turns the settings into name and value
 * pairs, with paths given as their bytes.
 */
#include "backend/launch_environment.h"

#include "platform/files.h"

namespace orivane::backend {

using platform::path_bytes;

std::optional<platform::Path> find_resource_dir(const platform::Path& base, std::string_view name,
                                                std::string_view fallback) {
  for (const std::string_view relative : {name, fallback}) {
    // operator/ keeps the forward slash of "resources/ui" as written.
    platform::Path candidate = base / relative;
    if (platform::directory_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> backend_environment(
    const BackendSettings& settings) {
  // A missing ffmpeg folder is passed as an empty value, not left out, so the list always holds
  // nine entries.
  return {
      {"TLX_TOKEN", settings.token},
      {"TLX_VERSION", settings.version},
      {"TLX_UI_DIR", path_bytes(settings.ui_dir)},
      {"TLX_DATA_DIR", path_bytes(settings.data_dir)},
      {"TLX_PORT_FILE", path_bytes(settings.port_file)},
      {"TLX_FFMPEG_DIR", settings.ffmpeg_dir ? path_bytes(*settings.ffmpeg_dir) : std::string()},
      {"TLX_LOG_DIR", path_bytes(settings.log_dir)},
      {"TLX_EXIT_WHEN_STDIN_CLOSES", "1"},
      {"PYTHONUTF8", "1"},
  };
}

}  // namespace orivane::backend
