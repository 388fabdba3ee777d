// What a backend finds when the shell starts it, the same on every system, for the backend
// process tests of each system (tests/platform/backend_process_test.cc on Linux,
// tests/windows/backend_process_test.cc on Windows), each with its own fake backend.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/paths.h"

namespace orivane::testing {

// The environment of a backend launched from "<root>/install" for the home "<root>/home", whose
// application data folder is `app_data`, with `token`: what the shell sets, and
// ORIVANE_INHERITED=yes, which the tests put in the base environment to show that it is passed on.
inline std::map<std::string, std::string> expected_backend_environment(
    const std::filesystem::path& root, const std::filesystem::path& app_data,
    const std::string& token) {
  return {
      {"TLX_TOKEN", token},
      {"TLX_VERSION", "0.2.6"},
      {"TLX_UI_DIR", platform::path_text(root / "install/ui")},
      {"TLX_DATA_DIR", platform::path_text(root / "home/Documents/Orivane")},
      {"TLX_PORT_FILE", platform::path_text(app_data / "port.txt")},
      {"TLX_FFMPEG_DIR", ""},
      {"TLX_LOG_DIR", platform::path_text(app_data / "logs")},
      {"TLX_EXIT_WHEN_STDIN_CLOSES", "1"},
      {"PYTHONUTF8", "1"},
      {"ORIVANE_INHERITED", "yes"},
  };
}

}  // namespace orivane::testing
