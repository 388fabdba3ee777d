// The operating system this build targets, for logic that must choose by it (update platform keys,
// installer kinds, program names) without including OS headers. Everything that differs by
// system only in a name or a rule is stated here once.
#pragma once

#include <string>
#include <string_view>

namespace orivane::platform {

enum class TargetOs { kLinux, kWindows };

#if defined(_WIN32)
inline constexpr TargetOs kTargetOs = TargetOs::kWindows;
#else
inline constexpr TargetOs kTargetOs = TargetOs::kLinux;
#endif

// What an executable's file name ends in on this system.
inline constexpr std::string_view kExecutableSuffix =
    kTargetOs == TargetOs::kWindows ? std::string_view(".exe") : std::string_view();

// `stem` as this system names the program file: "run_server", "run_server.exe" on Windows.
// Thread: any.
inline std::string executable_name(std::string_view stem) {
  return std::string(stem) + std::string(kExecutableSuffix);
}

// Whether environment variable names compare without regard to case ("Path" and "PATH" are one
// variable on Windows, two on Linux).
inline constexpr bool kEnvironmentNamesIgnoreCase = kTargetOs == TargetOs::kWindows;

}  // namespace orivane::platform
