/*
 * Covers how the main window's geometry is kept between runs: window_state_text writes a
 * WindowGeometry as JSON and parse_window_state reads back only exactly that form, turning
 * anything else into no state. onto_visible_monitor moves and shrinks a saved rectangle so it
 * lands on the monitors now present. save_window_state and load_window_state carry the text to and
 * from disk. apply_window_state then lays a loaded state over the settings that window_settings
 * built from the window's definition. The settings must be built from the definition first and the
 * state applied second, with the current monitor list.
 */
#include <gtest/gtest.h>

#include "app/window_settings.h"
#include "app/window_state.h"
#include "support/temp_dir.h"

namespace orivane::app {
namespace {

using testing::TempDir;

// --- the file's form ---

TEST(WindowState, WhatIsWrittenReadsBackTheSame) {
  // Three shapes must survive a write and a read unchanged: a plain place, a place at negative
  // coordinates, and no place at all with only the maximised flag set.
  for (const WindowGeometry& geometry : {
           WindowGeometry{DesktopRect{120, 80, 1366, 820}, false},
           WindowGeometry{DesktopRect{-1800, -40, 1100, 650},
                          true},                // a monitor left of the main one
           WindowGeometry{std::nullopt, true},  // opened maximised and never left it
       }) {
    const std::string text = window_state_text(geometry);
    EXPECT_EQ(parse_window_state(text), geometry) << text;
  }
}

// The name is printed when a case fails; the text is exactly what the parser is given.
struct CorruptCase {
  const char* name;
  std::string_view text;
};

// A state is taken whole or not at all: a missing flag, a flag written as text, a partial place, a
// zero or negative size, a fraction, a quoted number, or a value beyond any desktop each reject
// the entire file, not just the one field.
TEST(WindowState, AnythingButAWrittenStateIsNoState) {
  const CorruptCase cases[] = {
      {"empty", ""},
      {"cut short", R"({"x":10,"y":20,"width":1366,"hei)"},
      {"not JSON", "maximized=true"},
      {"an array", "[10,20,1366,820,false]"},
      {"no maximised state", R"({"x":10,"y":20,"width":1366,"height":820})"},
      {"maximised as text", R"({"maximized":"true"})"},
      {"part of a place", R"({"x":10,"maximized":false})"},
      {"a place without a height", R"({"x":10,"y":20,"width":1366,"maximized":false})"},
      {"no width", R"({"x":10,"y":20,"width":0,"height":820,"maximized":false})"},
      {"a negative height", R"({"x":10,"y":20,"width":1366,"height":-820,"maximized":false})"},
      {"a fraction", R"({"x":10.5,"y":20,"width":1366,"height":820,"maximized":false})"},
      {"a number as text", R"({"x":"10","y":20,"width":1366,"height":820,"maximized":false})"},
      {"past any desktop",
       R"({"x":99999999999,"y":20,"width":1366,"height":820,"maximized":false})"},
      {"a size no window has", R"({"x":0,"y":0,"width":4000000,"height":820,"maximized":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_state(c.text), std::nullopt) << c.name;
}

// --- keeping the window reachable ---

const DesktopRect kScreen{0, 0, 1600, 1000};
// Two monitors side by side, the right one taller and with a panel along its top.
const DesktopRect kLeft{0, 0, 1920, 1040};
// The right monitor's work area starts at y 30, so a window saved at y 0 on it is moved down to
// 30.
const DesktopRect kRight{1920, 30, 2560, 1410};

struct PlaceCase {
  const char* name;
  DesktopRect saved;
  std::vector<DesktopRect> monitors;
  DesktopRect expected;
};

// Worked numbers: x 5000 with width 1366 on a 1600-wide screen becomes 1600 - 1366 = 234; y 990
// with height 820 becomes 1000 - 820 = 180. Unplugged far right gives 1920 + 2560 - 1366 = 3114.
// Unplugged far left goes to kLeft at x 0, and y 400 + 820 = 1220 passes 1040, giving 220. With no
// usable monitor the place is kept and only the size is capped at 16384.
TEST(WindowState, AWindowOffEveryScreenIsPulledWholeOntoTheNearestMonitor) {
  const PlaceCase cases[] = {
      {"on the screen", {100, 50, 1366, 820}, {kScreen}, {100, 50, 1366, 820}},
      {"partly off to the right, title bar still grabbable",
       {1400, 50, 1366, 820},
       {kScreen},
       {1400, 50, 1366, 820}},
      {"a saved x of 5000", {5000, 50, 1366, 820}, {kScreen}, {234, 50, 1366, 820}},
      {"only a sliver showing on the left", {-1300, 50, 1366, 820}, {kScreen}, {0, 50, 1366, 820}},
      {"title bar above the screen", {100, -200, 1366, 820}, {kScreen}, {100, 0, 1366, 820}},
      {"title bar below the screen", {100, 990, 1366, 820}, {kScreen}, {100, 180, 1366, 820}},
      {"larger than the screen", {9000, 9000, 2000, 1200}, {kScreen}, {0, 0, 1600, 1000}},
      {"on the second monitor", {2500, 400, 1366, 820}, {kLeft, kRight}, {2500, 400, 1366, 820}},
      {"under the second monitor's panel",
       {2500, 0, 1366, 820},
       {kLeft, kRight},
       {2500, 30, 1366, 820}},
      {"a monitor unplugged, far right",
       {6000, 400, 1366, 820},
       {kLeft, kRight},
       {3114, 400, 1366, 820}},
      {"a monitor unplugged, far left",
       {-3000, 400, 1366, 820},
       {kLeft, kRight},
       {0, 220, 1366, 820}},
      // The size never outgrows the work area, even where the title bar can be grabbed (a
      // saved 100000x100000 opened as a blank window of that size).
      {"huge, its title bar on the screen", {0, 0, 100000, 100000}, {kScreen}, {0, 0, 1600, 1000}},
      {"wider than the screen, on it", {10, 40, 1700, 800}, {kScreen}, {10, 40, 1600, 800}},
      {"huge, on the second monitor",
       {2500, 400, 90000, 800},
       {kLeft, kRight},
       {2500, 400, kRight.width, 800}},
      {"no monitor known", {5000, 50, 1366, 820}, {}, {5000, 50, 1366, 820}},
      {"huge, no monitor known", {0, 0, 100000, 100000}, {}, {0, 0, 16384, 16384}},
      {"only empty monitors", {5000, 50, 1366, 820}, {{0, 0, 0, 0}}, {5000, 50, 1366, 820}},
  };
  for (const auto& c : cases) {
    const DesktopRect placed = onto_visible_monitor(c.saved, c.monitors);
    // The placed rectangle is printed so a failing case shows what it got, not just that it
    // differed.
    EXPECT_EQ(placed, c.expected) << c.name << ": " << placed.x << "," << placed.y << " "
                                  << placed.width << "x" << placed.height;
  }
}

// --- the file on disk and the window's settings ---

TEST(WindowState, AMissingUnreadableOrCorruptFileGivesNoStateAndASaveReplacesIt) {
  TempDir temp;
  // The file sits in a folder that does not exist yet, so the first save has to create it.
  const platform::Path file = temp.path() / "com.orivane.app" / std::string(kWindowStateFile);
  EXPECT_EQ(load_window_state(file), std::nullopt) << "missing";

  // The application data folder does not exist yet at a first close.
  const WindowGeometry geometry{DesktopRect{40, 30, 1200, 700}, true};
  ASSERT_TRUE(save_window_state(file, geometry));
  EXPECT_EQ(load_window_state(file), geometry);

  // The file is overwritten with a cut-off object: the load must reject it, and the next save must
  // replace it.
  temp.write("com.orivane.app/window-state.json", "{\"x\":40,\"y\"");
  EXPECT_EQ(load_window_state(file), std::nullopt) << "corrupt";
  ASSERT_TRUE(save_window_state(file, geometry));
  EXPECT_EQ(load_window_state(file), geometry);

  // A folder standing where the file should be is read as no state rather than as an error.
  const platform::Path folder = temp.make_dir("in-the-way") / std::string(kWindowStateFile);
  temp.make_dir("in-the-way/window-state.json");
  EXPECT_EQ(load_window_state(folder), std::nullopt) << "a folder in the file's place";
}

// The definition asks for 1366x820, centred and maximised; these are what a first start without a
// saved state keeps.
TEST(WindowState, TheDefinitionGivesTheFirstStartAndASavedStateTheNext) {
  WindowDefinition definition;
  definition.width = 1366;
  definition.height = 820;
  definition.center = true;
  definition.maximized = true;
  const auto defaults = window_settings(definition, "/data/webview");

  auto settings = defaults;
  apply_window_state(settings, std::nullopt, {kScreen});
  EXPECT_EQ(settings.normal_place, std::nullopt);
  EXPECT_TRUE(settings.maximized);
  EXPECT_TRUE(settings.centered);
  EXPECT_EQ(settings.width, 1366);

  settings = defaults;
  // A saved x of 5000 with width 1200 on the 1600-wide screen is pulled to 1600 - 1200 = 400, and
  // the saved flag overrides the definition's maximised.
  apply_window_state(settings, WindowGeometry{DesktopRect{5000, 50, 1200, 700}, false}, {kScreen});
  EXPECT_EQ(settings.normal_place, (DesktopRect{400, 50, 1200, 700}));
  EXPECT_FALSE(settings.maximized);

  // Maximised without ever having been unmaximised: it comes back maximised, and leaving that
  // state goes to the definition's size, centred.
  settings = defaults;
  // With no saved place, centring stays on, so leaving maximised uses the definition's size.
  apply_window_state(settings, WindowGeometry{std::nullopt, true}, {kScreen});
  EXPECT_EQ(settings.normal_place, std::nullopt);
  EXPECT_TRUE(settings.maximized);
  EXPECT_TRUE(settings.centered);
}

}  // namespace
}  // namespace orivane::app
