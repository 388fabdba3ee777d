// The screens the end-to-end tests keep for a person to look at: PNGs in the build tree's
// Testing/screenshots/ folder, beside CTest's own records.
#pragma once

#include <filesystem>
#include <optional>

namespace orivane::testing {

class ShellInstall;

inline const std::filesystem::path kScreenshotFolder =
    std::filesystem::path(ORIVANE_BINARY_DIR) / "Testing" / "screenshots";

// A part of the screen, in the display's pixels.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// Writes the test display's screen (or `area` of it) to `file` as a PNG; false when it could not.
bool save_screen(const ShellInstall& shell, const std::filesystem::path& file,
                 std::optional<ScreenArea> area = std::nullopt);

}  // namespace orivane::testing
