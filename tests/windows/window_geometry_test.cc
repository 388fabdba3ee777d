// The window's place on Windows, kept and restored as the program does at a close and the next
// start: read from a real Win32 window, written to the state file, read back, pulled onto the
// monitors Windows reports and applied to a new window. (The window "main" itself needs the
// WebView2 Runtime; its window procedure hands the same reading to the application.)
#include <gtest/gtest.h>
#include <windows.h>

#include "app/window_state.h"
#include "platform/ui/webview2/window_geometry_win.h"
#include "support/temp_dir.h"
#include "windows/test_window.h"

namespace orivane::testing {
namespace {

using platform::ui::DesktopRect;
using platform::ui::WindowGeometry;
namespace webview2 = platform::ui::webview2;

// What the program does at the next start with the state a close saved, on this window.
void restore(HWND window, const std::optional<WindowGeometry>& saved) {
  platform::ui::WindowSettings settings;
  app::apply_window_state(settings, saved, platform::ui::monitor_work_areas());
  ASSERT_TRUE(settings.normal_place.has_value());
  webview2::place_window(window, *settings.normal_place);
  ShowWindow(window, settings.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

DesktopRect first_monitor() {
  const auto areas = platform::ui::monitor_work_areas();
  EXPECT_FALSE(areas.empty()) << "Windows names no monitor";
  return areas.empty() ? DesktopRect{0, 0, 1024, 768} : areas.front();
}

TEST(WindowGeometry, APlaceKeptAtCloseComesBackAtTheNextStart) {
  TempDir temp;
  const platform::Path file = temp.path() / std::string(app::kWindowStateFile);
  const DesktopRect monitor = first_monitor();
  const DesktopRect moved{monitor.x + 40, monitor.y + 30, 700, 500};
  {
    TestWindow window;
    webview2::place_window(window.get(), moved);
    ShowWindow(window.get(), SW_SHOWNORMAL);
    const WindowGeometry closed = webview2::window_geometry(window.get());
    EXPECT_EQ(closed, (WindowGeometry{moved, false}));
    ASSERT_TRUE(app::save_window_state(file, closed));
  }
  TestWindow next;
  restore(next.get(), app::load_window_state(file));
  EXPECT_EQ(webview2::window_geometry(next.get()), (WindowGeometry{moved, false}));
}

TEST(WindowGeometry, AMaximisedWindowKeepsTheRectangleItReturnsTo) {
  TempDir temp;
  const platform::Path file = temp.path() / std::string(app::kWindowStateFile);
  const DesktopRect monitor = first_monitor();
  const DesktopRect normal{monitor.x + 60, monitor.y + 50, 640, 480};
  {
    TestWindow window;
    webview2::place_window(window.get(), normal);
    ShowWindow(window.get(), SW_SHOWMAXIMIZED);
    EXPECT_EQ(webview2::window_geometry(window.get()), (WindowGeometry{normal, true}));
    // Minimised from maximised, it would come back maximised: that is what is kept.
    ShowWindow(window.get(), SW_MINIMIZE);
    const WindowGeometry closed = webview2::window_geometry(window.get());
    EXPECT_EQ(closed, (WindowGeometry{normal, true}));
    ASSERT_TRUE(app::save_window_state(file, closed));
  }
  TestWindow next;
  restore(next.get(), app::load_window_state(file));
  EXPECT_TRUE(IsZoomed(next.get()));
  ShowWindow(next.get(), SW_RESTORE);
  EXPECT_EQ(webview2::window_geometry(next.get()), (WindowGeometry{normal, false}));
}

TEST(WindowGeometry, APlaceOffEveryMonitorOpensWhollyOnOne) {
  const DesktopRect monitor = first_monitor();
  TestWindow window;
  restore(window.get(),
          WindowGeometry{DesktopRect{monitor.x + 5000, monitor.y + 20, 600, 400}, false});
  const auto shown = webview2::window_geometry(window.get()).normal;
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 600);
  EXPECT_EQ(shown->height, 400);
  EXPECT_GE(shown->x, monitor.x);
  EXPECT_LE(shown->x + shown->width, monitor.x + monitor.width);
  EXPECT_GE(shown->y, monitor.y);
  EXPECT_LE(shown->y + shown->height, monitor.y + monitor.height);
}

TEST(WindowGeometry, AHugeSavedSizeOpensNoLargerThanTheMonitor) {
  const DesktopRect monitor = first_monitor();
  TestWindow window;
  restore(window.get(), WindowGeometry{DesktopRect{monitor.x, monitor.y, 100000, 100000}, false});
  const auto shown = webview2::window_geometry(window.get()).normal;
  ASSERT_TRUE(shown.has_value());
  EXPECT_LE(shown->width, monitor.width);
  EXPECT_LE(shown->height, monitor.height);
}

// The window's minimum is its page's area's: with a menu bar, the frame holds the bar as well.
TEST(WindowGeometry, TheOuterSizeForAPageAreaHoldsTheMenuBar) {
  TestWindow window;
  ShowWindow(window.get(), SW_SHOWNORMAL);
  for (const bool with_bar : {false, true}) {
    SCOPED_TRACE(with_bar ? "with a menu bar" : "without");
    if (with_bar) {
      HMENU bar = CreateMenu();
      AppendMenuW(bar, MF_STRING, 1, L"File");
      ASSERT_TRUE(SetMenu(window.get(), bar));
    }
    // Smaller than the definition's 1100 x 650, which Wine's headless screen cannot hold.
    const SIZE outer = webview2::outer_size(window.get(), 600, 400);
    SetWindowPos(window.get(), nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    RECT client{};
    ASSERT_TRUE(GetClientRect(window.get(), &client));
    EXPECT_EQ(client.right - client.left, 600);  // the tests run at 96 DPI
    EXPECT_EQ(client.bottom - client.top, 400);
  }
}

}  // namespace
}  // namespace orivane::testing
