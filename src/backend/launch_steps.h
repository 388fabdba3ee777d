// The steps of the launch that stand on their own: where the backend's files are, the log
// rotation and the environment the backend receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace orivane::backend {

inline constexpr std::string_view kBackendLogName = "backend.log";
inline constexpr std::string_view kBackendOldLogName = "backend.old.log";

// `base` / `name` when that is a directory (links followed), else `base` / `fallback` when that is
// one, else nothing. `fallback` is appended as written, forward slash included. Thread: any.
std::optional<platform::Path> find_resource_dir(const platform::Path& base, std::string_view name,
                                                std::string_view fallback);

// Renames backend.log to backend.old.log (replacing it) when it holds more than 2,000,000 bytes.
// A failed size query or rename leaves things as they are. Thread: any.
void rotate_backend_log(const platform::Path& log_dir);

struct BackendSettings {
  std::string token;
  std::string version;
  platform::Path ui_dir;
  platform::Path data_dir;
  platform::Path port_file;
  std::optional<platform::Path> ffmpeg_dir;
  platform::Path log_dir;
};

// The nine variables the backend receives on top of the inherited environment. Thread: any.
std::vector<std::pair<std::string, std::string>> backend_environment(
    const BackendSettings& settings);

}  // namespace orivane::backend
