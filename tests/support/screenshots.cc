/*
 * Captures the test display's screen into a PNG file. Each call opens its own connection to the
 * display named by the shell's DISPLAY variable, reads the root window, and closes the connection
 * again.
 */
#include "support/screenshots.h"

#include <gdk/gdk.h>

#include "support/e2e_harness.h"

namespace orivane::testing {

bool save_screen(const ShellInstall& shell, const std::filesystem::path& file,
                 std::optional<ScreenArea> area) {
  // Stays empty when the environment has no DISPLAY entry; substr(8) drops the "DISPLAY=" prefix.
  std::string display_name;
  for (const auto& entry : shell.environment())
    if (entry.starts_with("DISPLAY=")) display_name = entry.substr(8);
  GdkDisplay* display = gdk_display_open(display_name.c_str());
  if (display == nullptr) return false;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  const ScreenArea whole{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
  const ScreenArea part = area.value_or(whole);
  // With no area given, the whole root window is read, for example 1920 by 1080 pixels from 0,0. A
  // failed capture gives null, and the result is then false.
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(root, part.x, part.y, part.width, part.height);
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const bool saved =
      screen != nullptr && gdk_pixbuf_save(screen, file.c_str(), "png", nullptr, nullptr);
  if (screen != nullptr) g_object_unref(screen);
  gdk_display_close(display);
  return saved;
}

}  // namespace orivane::testing
