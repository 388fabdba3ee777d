// The window's place on Windows, kept and restored as the program does at a close and the next
// start: read from a real Win32 window, written to the state file, read back, pulled onto the
// monitors Windows reports and applied to a new window. (The window "main" itself needs the
// WebView2 Runtime; its window procedure hands the same reading to the application.)
#include <gtest/gtest.h>
#include <windows.h>

#include "app/window_state.h"
#include "platform/ui/webview2/window_geometry_win.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

using platform::ui::DesktopRect;
using platform::ui::WindowGeometry;
namespace webview2 = platform::ui::webview2;

constexpr wchar_t kClass[] = L"orivane.test.window-geometry";

// Wine without a display makes no top-level window at all; its null graphics driver makes them
// without showing them. The setting goes into the tests' private prefix, read when Wine's
// desktop starts with the first window; Windows itself has no such key and is left alone.
void use_wines_null_driver_when_headless() {
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  wchar_t display[8];
  if (!wine || GetEnvironmentVariableW(L"DISPLAY", display, 8) != 0) return;
  HKEY drivers = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &drivers, nullptr) != ERROR_SUCCESS)
    return;
  static constexpr wchar_t kNull[] = L"null";
  RegSetValueExW(drivers, L"Graphics", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNull),
                 sizeof kNull);
  RegCloseKey(drivers);
}

// Before anything in the test program asks about windows or monitors.
class HeadlessWine : public ::testing::Environment {
 public:
  void SetUp() override { use_wines_null_driver_when_headless(); }
};
[[maybe_unused]] const auto* const kHeadlessWine =
    ::testing::AddGlobalTestEnvironment(new HeadlessWine);

// A top-level window of the same style as the window "main", hidden until shown.
class TestWindow {
 public:
  TestWindow() {
    static const ATOM registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kClass;
      return RegisterClassExW(&window_class);
    }();
    EXPECT_NE(registered, 0);
    window_ = CreateWindowExW(0, kClass, L"Orivane", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window_, nullptr) << GetLastError();
  }
  ~TestWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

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

}  // namespace
}  // namespace orivane::testing
