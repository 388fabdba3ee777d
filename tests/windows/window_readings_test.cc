// What the page reads about its window on Windows, from real Win32 windows under the same style
// as the window "main" (the window itself needs the WebView2 Runtime; its WebWindow::read hands
// the application this same reading). Each value is set first through the system, as a user or
// the program would, and then read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/ui/webview2/window_readings_win.h"
#include "windows/test_window.h"

namespace orivane::testing {
namespace {

using platform::ui::PixelRect;
using platform::ui::WindowReadings;
namespace webview2 = platform::ui::webview2;

// "Orivane — قصص": the title comes back as UTF-8.
TestWindow::Options window_options(DWORD style = WS_OVERLAPPEDWINDOW) {
  return {.title = L"Orivane \x2014 \x0642\x0635\x0635", .style = style, .x = 100, .y = 80,
          .width = 900, .height = 700};
}

TEST(WindowReadings, PlaceSizeAndFrameAsWindowsKeepsThem) {
  TestWindow window(window_options());
  ASSERT_NE(window.get(), nullptr);
  SetWindowPos(window.get(), nullptr, 120, 90, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window.get(), SW_SHOWNORMAL);
  const WindowReadings r = webview2::read_win32_window(window.get());

  EXPECT_EQ(r.outer, (PixelRect{120, 90, 800, 600}));
  // The client area lies inside the frame by the frame's own thickness, as the style makes it.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(r.inner.x, 120 - frame.left);
  EXPECT_EQ(r.inner.y, 90 - frame.top);
  EXPECT_EQ(r.inner.width, 800 - (frame.right - frame.left));
  EXPECT_EQ(r.inner.height, 600 - (frame.bottom - frame.top));
  EXPECT_DOUBLE_EQ(r.scale_factor, 1.0);  // 96 DPI, 100 %
  EXPECT_TRUE(r.visible);
  EXPECT_TRUE(r.decorated);
  EXPECT_TRUE(r.resizable);
  EXPECT_FALSE(r.maximized);
  EXPECT_FALSE(r.minimized);
  EXPECT_FALSE(r.fullscreen);
  EXPECT_EQ(r.title, "Orivane \xE2\x80\x94 \xD9\x82\xD8\xB5\xD8\xB5");
}

TEST(WindowReadings, WithAMenuBarTheInnerAreaIsThePagesAreaBelowIt) {
  TestWindow window(window_options());
  ASSERT_NE(window.get(), nullptr);
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 1, L"File");
  ASSERT_TRUE(SetMenu(window.get(), bar));
  SetWindowPos(window.get(), nullptr, 120, 90, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window.get(), SW_SHOWNORMAL);
  const WindowReadings r = webview2::read_win32_window(window.get());
  // The bar is drawn in the frame: the client area, which the webview fills, starts below it.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0);
  EXPECT_EQ(r.inner.y, 90 - frame.top);
  EXPECT_EQ(r.inner.height, 600 - (frame.bottom - frame.top));
  EXPECT_EQ(r.webview, (PixelRect{0, 0, r.inner.width, r.inner.height}));
}

TEST(WindowReadings, MaximisedMinimisedAndTheToggle) {
  TestWindow window(window_options());
  ASSERT_NE(window.get(), nullptr);
  ShowWindow(window.get(), SW_SHOWNORMAL);
  webview2::toggle_maximized(window.get());
  WindowReadings r = webview2::read_win32_window(window.get());
  EXPECT_TRUE(r.maximized);
  EXPECT_TRUE(IsZoomed(window.get()));
  webview2::toggle_maximized(window.get());
  EXPECT_FALSE(webview2::read_win32_window(window.get()).maximized);

  ShowWindow(window.get(), SW_MINIMIZE);
  r = webview2::read_win32_window(window.get());
  EXPECT_TRUE(r.minimized);
  EXPECT_FALSE(r.maximized);
}

TEST(WindowReadings, HiddenAndUndecoratedWindowsSaySo) {
  TestWindow window(window_options(WS_POPUP));
  ASSERT_NE(window.get(), nullptr);
  WindowReadings r = webview2::read_win32_window(window.get());
  EXPECT_FALSE(r.visible);
  EXPECT_FALSE(r.decorated);
  EXPECT_FALSE(r.resizable);
  // A frameless window over its whole monitor is full screen.
  ASSERT_TRUE(r.current_monitor.has_value());
  const PixelRect& screen = r.current_monitor->area;
  SetWindowPos(window.get(), nullptr, screen.x, screen.y, screen.width, screen.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window.get(), SW_SHOWNORMAL);
  r = webview2::read_win32_window(window.get());
  EXPECT_TRUE(r.visible);
  EXPECT_TRUE(r.fullscreen);
}

TEST(WindowReadings, MonitorsAreTheOnesWindowsReports) {
  TestWindow window(window_options());
  ASSERT_NE(window.get(), nullptr);
  const WindowReadings r = webview2::read_win32_window(window.get());
  ASSERT_FALSE(r.monitors.empty());
  ASSERT_TRUE(r.primary_monitor.has_value());
  ASSERT_TRUE(r.current_monitor.has_value());
  // The primary monitor holds the desktop's origin and has the system's primary size.
  EXPECT_EQ(r.primary_monitor->area.x, 0);
  EXPECT_EQ(r.primary_monitor->area.y, 0);
  EXPECT_EQ(r.primary_monitor->area.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.primary_monitor->area.height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_FALSE(r.primary_monitor->name.empty());
  EXPECT_GT(r.primary_monitor->scale_factor, 0.0);
  // The window's monitor is one of them, by name and place.
  EXPECT_TRUE(std::any_of(r.monitors.begin(), r.monitors.end(), [&](const auto& monitor) {
    return monitor.name == r.current_monitor->name && monitor.area == r.current_monitor->area;
  }));
}

}  // namespace
}  // namespace orivane::testing
