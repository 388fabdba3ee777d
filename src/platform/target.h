// The operating system this build targets, for logic that must choose by it (update platform keys,
// installer kinds) without including OS headers.
#pragma once

namespace orivane::platform {

enum class TargetOs { kLinux, kWindows };

#if defined(_WIN32)
inline constexpr TargetOs kTargetOs = TargetOs::kWindows;
#else
inline constexpr TargetOs kTargetOs = TargetOs::kLinux;
#endif

}  // namespace orivane::platform
