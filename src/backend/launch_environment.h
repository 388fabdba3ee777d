// What the backend is started with: the program, the folders of its files found beside the
// shell's executable, and the environment it receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/target.h"

namespace orivane::backend {

// "run_server", "run_server.exe" on Windows. A function, not a string constant: a constant made at
// start-up may still be empty when another file's start-up code (a test's) launches a backend.
inline std::string backend_program_name() { return platform::executable_name("run_server"); }

// `base` / `name` when that is a directory (links followed), else `base` / `fallback` when that is
// one, else nothing. `fallback` is appended as written, forward slash included. Thread: any.
std::optional<platform::Path> find_resource_dir(const platform::Path& base, std::string_view name,
                                                std::string_view fallback);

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
