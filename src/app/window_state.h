// Where the window "main" was when the program last ended, so that it comes back there: its
// normal (not maximised) place and whether it was maximised, kept in "window-state.json" in the
// application data folder. The window layer reads the geometry and the monitors and applies what
// this decides; the file's form and the rule that keeps the window reachable live here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"
#include "platform/ui/web_window.h"

namespace orivane::app {

inline constexpr std::string_view kWindowStateFile = "window-state.json";

using platform::ui::DesktopRect;
using platform::ui::WindowGeometry;

// The state written in `text`; nothing when it is not one (corrupt, cut short, of another form,
// or with a size no window has), so that the caller falls back to the window definition.
// Thread: any.
std::optional<WindowGeometry> parse_window_state(std::string_view text);

// The file's content for `geometry`. Thread: any.
std::string window_state_text(const WindowGeometry& geometry);

// Where a window last seen at `saved` opens on monitors with the work areas `work_areas`: where
// it was while enough of it shows on one of them to be grabbed and moved; otherwise the monitor
// nearest to it takes it whole. Its size is never larger than the work area it opens on. With no
// monitor known, where it was, no larger than a window is ever restored. Thread: any.
DesktopRect onto_visible_monitor(const DesktopRect& saved,
                                 const std::vector<DesktopRect>& work_areas);

// The state read from `file`; nothing when it is missing, unreadable or corrupt. Thread: any.
std::optional<WindowGeometry> load_window_state(const platform::Path& file);

// Replaces `file` by one rename, so that an interrupted write leaves the previous state or
// none, never half of one. Thread: any.
Result<void> save_window_state(const platform::Path& file, const WindowGeometry& geometry);

// The window's settings with the state of the last run applied: its normal place pulled onto
// the monitors and its maximised state. Without a saved state (or a saved place) the settings
// keep the definition's size and centring. Thread: any.
void apply_window_state(platform::ui::WindowSettings& settings,
                        const std::optional<WindowGeometry>& saved,
                        const std::vector<DesktopRect>& work_areas);

}  // namespace orivane::app
