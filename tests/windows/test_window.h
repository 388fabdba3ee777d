// A plain top-level Win32 window for the tests of what the program reads from and does to its
// window, and the setting that lets Wine make one without a display.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

namespace orivane::testing {

// Wine without a display makes no top-level window at all; its null graphics driver makes them
// without showing them. The setting goes into the tests' private prefix, read when Wine's desktop
// starts with the first window; Windows itself has no such key and is left alone.
inline void use_wines_null_driver_when_headless() {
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

// Before anything in a test program that includes this asks about windows or monitors.
class HeadlessWine : public ::testing::Environment {
 public:
  void SetUp() override { use_wines_null_driver_when_headless(); }
};
[[maybe_unused]] inline const auto* const kHeadlessWine =
    ::testing::AddGlobalTestEnvironment(new HeadlessWine);

struct TestWindowOptions {
  const wchar_t* title = L"Orivane";
  DWORD style = WS_OVERLAPPEDWINDOW;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
};

// A top-level window of the window "main"'s style unless told otherwise, hidden until shown.
class TestWindow {
 public:
  using Options = TestWindowOptions;

  explicit TestWindow(const Options& options = {}) {
    static const ATOM registered = [] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = &DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = kClass;
      return RegisterClassExW(&window_class);
    }();
    EXPECT_NE(registered, 0);
    window_ = CreateWindowExW(0, kClass, options.title, options.style, options.x, options.y,
                              options.width, options.height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window_, nullptr) << GetLastError();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  static constexpr wchar_t kClass[] = L"orivane.test.window";
  HWND window_ = nullptr;
};

}  // namespace orivane::testing
