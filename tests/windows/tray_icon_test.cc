// The page's tray icons on Win32, under Wine: the icon is added to the notification area and
// removed from it, and added again after the shell starts again; the messages the shell sends
// about it reach the handlers (a click; the right button, whose menu is driven from the keyboard);
// the tooltip is cut to what the shell holds; new images free the old ones. Headless Wine has no
// notification area of its own, so one stands in (windows/notification_area.h).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/native_tray_icon.h"
#include "platform/ui/webview2/tray_icon_win.h"
#include "windows/notification_area.h"
#include "windows/test_window.h"

namespace orivane::platform::ui::webview2 {
namespace {

// `width` x `height` pixels of one colour.
RgbaImage plain_image(int width, int height, std::uint8_t red, std::uint8_t alpha) {
  RgbaImage image{width, height, {}};
  for (int pixel = 0; pixel < width * height; ++pixel)
    image.rgba += std::string{static_cast<char>(red), 0, 0, static_cast<char>(alpha)};
  return image;
}

// Whether the notification area still knows the icon of `window`, asked with a change of nothing.
bool notification_area_has(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = 0;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// What the shell sends the icon's window with version 4: the event and the icon's number.
void notify(HWND window, UINT event) {
  SendMessageW(window, kTrayIconMessage, MAKEWPARAM(20, 20), MAKELPARAM(event, kTrayIconId));
}

class Win32TrayIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    TrayIconHandlers handlers;
    handlers.on_click = [this] { ++clicks_; };
    handlers.on_menu_choice = [this](const std::string& id) { chosen_.push_back(id); };
    icon_ = make_tray_icon(plain_image(2, 2, 200, 255), "Orivane", std::move(handlers));
    ASSERT_NE(icon_, nullptr);
    window_ = FindWindowW(kTrayIconWindowClass, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { icon_.reset(); }

 public:
  void close_icon() { icon_.reset(); }

 protected:
  // What the stand-in holds for the icon; null where the system's own notification area answers.
  const orivane::testing::StandInNotificationArea::Icon* held() const {
    if (!area_.standing_in()) return nullptr;
    auto found = area_.icons().find({window_, kTrayIconId});
    return found != area_.icons().end() ? &found->second : nullptr;
  }

  orivane::testing::StandInNotificationArea area_;
  std::unique_ptr<NativeTrayIcon> icon_;
  HWND window_ = nullptr;
  int clicks_ = 0;
  std::vector<std::string> chosen_;
};

TEST_F(Win32TrayIcons, TheIconIsInTheNotificationAreaUntilItIsDestroyed) {
  EXPECT_EQ(live_win32_tray_icons(), 1);
  EXPECT_TRUE(notification_area_has(window_));
  if (area_.standing_in()) {
    ASSERT_NE(held(), nullptr);
    EXPECT_EQ(held()->callback_message, kTrayIconMessage);
    EXPECT_EQ(held()->version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(held()->tooltip, L"Orivane");
  }
  // Its window is top-level, so that it hears the shell's broadcasts, and never shown.
  EXPECT_EQ(GetAncestor(window_, GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(window_));

  icon_.reset();
  EXPECT_EQ(live_win32_tray_icons(), 0);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_FALSE(notification_area_has(window_));
  if (area_.standing_in()) EXPECT_TRUE(area_.icons().empty());
}

TEST_F(Win32TrayIcons, TheShellIsGivenTheTooltipCutBetweenCharacters) {
  if (!area_.standing_in()) GTEST_SKIP() << "the system's own notification area keeps its tooltips";
  icon_->set_tooltip(std::string(126, 'a') + "\xF0\x9F\x98\x80");
  ASSERT_NE(held(), nullptr);
  EXPECT_EQ(held()->tooltip, std::wstring(126, L'a'));
  icon_->set_tooltip("");
  EXPECT_EQ(held()->tooltip, L"");
}

TEST_F(Win32TrayIcons, AfterTheShellStartsAgainTheIconIsAddedAgain) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  // What a restarted shell has lost.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(notification_area_has(window_));
  SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(notification_area_has(window_));
  // Once more while the icon is there: it stays, and is removed once at the end.
  SendMessageW(window_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(notification_area_has(window_));
  icon_.reset();
  EXPECT_FALSE(notification_area_has(window_));
}

TEST_F(Win32TrayIcons, AClickIsReportedOnceAsVersion4ReportsIt) {
  struct Case {
    const char* what;
    std::vector<UINT> events;
    int clicks;
  };
  const Case cases[] = {
      // The shell sends the button's own messages as well as NIN_SELECT.
      {"a click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, 1},
      {"Enter or Space on the icon", {NIN_KEYSELECT}, 1},
      {"the pointer passing", {WM_MOUSEMOVE, NIN_POPUPOPEN, NIN_POPUPCLOSE}, 0},
      {"the right button, with no menu", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}, 0},
  };
  for (const Case& each : cases) {
    clicks_ = 0;
    for (UINT event : each.events) notify(window_, event);
    EXPECT_EQ(clicks_, each.clicks) << each.what;
  }
  EXPECT_TRUE(chosen_.empty());
}

// Ends a menu left open, so that a test that fails to drive it does not hang.
void CALLBACK end_menu_left_open(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  EndMenu();
}

TEST_F(Win32TrayIcons, TheRightButtonOpensTheMenuAndTheChoiceReachesTheHandler) {
  MenuItem separator;
  separator.separator = true;
  MenuItem show{"show", "Show", true, std::nullopt, false, "", {}};
  MenuItem quit{"quit", "Quit", true, std::nullopt, false, "Ctrl+Q", {}};
  MenuItem about{"about", "About", true, std::nullopt, false, "", {}};
  MenuItem more{"more", "More", true, std::nullopt, false, "", {about}};
  icon_->set_menu({show, separator, quit, more});
  struct Case {
    const char* what;
    std::vector<WPARAM> keys;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"the first item", {VK_DOWN, VK_RETURN}, {"show"}},
      {"past the separator", {VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}},
      {"in the submenu", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, {"about"}},
      {"none", {VK_ESCAPE}, {}},
  };
  for (const Case& each : cases) {
    chosen_.clear();
    // Waiting in the queue for the menu's modal loop, which reads the keyboard from it.
    for (WPARAM key : each.keys) PostMessageW(window_, WM_KEYDOWN, key, 0);
    const UINT_PTR guard = SetTimer(nullptr, 0, 10000, &end_menu_left_open);
    notify(window_, WM_CONTEXTMENU);
    KillTimer(nullptr, guard);
    EXPECT_EQ(chosen_, each.chosen) << each.what;
  }
  EXPECT_EQ(clicks_, 0);

  // Without a menu the right button opens none.
  icon_->set_menu({});
  PostMessageW(window_, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(window_, WM_KEYDOWN, VK_RETURN, 0);
  notify(window_, WM_CONTEXTMENU);
  EXPECT_TRUE(chosen_.empty());
  MSG left;
  while (PeekMessageW(&left, window_, 0, 0, PM_REMOVE)) {
  }
}

// The test whose icon goes while its menu is open.
Win32TrayIcons* g_closing_test = nullptr;

// While the menu is open: the icon goes (as when the page closes it then), and Enter is pressed.
// Wine ends the menu with its window; a system that still hands back the choice must find the
// icon's code no longer touching the icon.
void CALLBACK close_icon_then_choose(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_closing_test->close_icon();
  PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(Win32TrayIcons, AnIconClosedWhileItsMenuIsOpenHearsNoChoice) {
  icon_->set_menu({MenuItem{"show", "Show", true, std::nullopt, false, "", {}}});
  g_closing_test = this;
  PostMessageW(window_, WM_KEYDOWN, VK_DOWN, 0);
  const UINT_PTR closing = SetTimer(nullptr, 0, 50, &close_icon_then_choose);
  const UINT_PTR guard = SetTimer(nullptr, 0, 10000, &end_menu_left_open);
  notify(window_, WM_CONTEXTMENU);
  KillTimer(nullptr, closing);
  KillTimer(nullptr, guard);
  g_closing_test = nullptr;
  EXPECT_EQ(icon_, nullptr);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_TRUE(chosen_.empty());
  EXPECT_EQ(live_win32_tray_icons(), 0);
  MSG left;
  while (PeekMessageW(&left, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

TEST(Win32TrayWithoutNotificationArea, NoIconIsMadeAndNothingIsLeftBehind) {
  if (FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr) != nullptr)
    GTEST_SKIP() << "this system has a notification area (only headless Wine lacks one)";
  bool heard = false;
  TrayIconHandlers handlers;
  handlers.on_click = [&heard] { heard = true; };
  EXPECT_EQ(make_tray_icon(plain_image(2, 2, 0, 255), "Orivane", std::move(handlers)), nullptr);
  EXPECT_EQ(live_win32_tray_icons(), 0);
  EXPECT_EQ(FindWindowW(kTrayIconWindowClass, nullptr), nullptr);
  EXPECT_FALSE(heard);
}

TEST(Win32TrayTooltip, ALongTooltipIsCutBetweenCharacters) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  const std::wstring wide_grin = L"\xD83D\xDE00";
  struct Case {
    const char* what;
    std::string tooltip;
    std::wstring shown;
  };
  const Case cases[] = {
      {"none", "", L""},
      {"as long as it may be", std::string(127, 'a'), std::wstring(127, L'a')},
      {"one unit longer", std::string(128, 'a'), std::wstring(127, L'a')},
      {"two-byte characters count once", std::string(130, 'x') + "\xC3\xA9",
       std::wstring(127, L'x')},
      {"a pair ending at the limit", std::string(125, 'a') + grin,
       std::wstring(125, L'a') + wide_grin},
      {"a pair across the limit", std::string(126, 'a') + grin + "b", std::wstring(126, L'a')},
      {"a pair just inside", std::string(125, 'a') + grin + "bc",
       std::wstring(125, L'a') + wide_grin},
  };
  for (const Case& each : cases) {
    const std::wstring shown = notify_icon_tooltip(each.tooltip);
    EXPECT_EQ(shown, each.shown) << each.what;
    EXPECT_LE(shown.size(), kMaxTrayTooltipUnits) << each.what;
  }
}

// The pixels of `icon`'s colour bitmap, B G R A, top row first, and its size.
std::vector<std::uint8_t> icon_pixels(HICON icon, SIZE& size) {
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) return {};
  BITMAP colour{};
  GetObjectW(parts.hbmColor, sizeof colour, &colour);
  size = SIZE{colour.bmWidth, colour.bmHeight};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = colour.bmWidth;
  format.bmiHeader.biHeight = -colour.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(colour.bmWidth) * colour.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, parts.hbmColor, 0, colour.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  return pixels;
}

TEST(Win32TrayImage, ALargeImageIsShrunkToTheSmallIconSizeKeepingItsProportions) {
  const int side = GetSystemMetrics(SM_CXSMICON);
  ASSERT_EQ(GetSystemMetrics(SM_CYSMICON), side);
  // Twice as wide as high, four times the icon's width; its left half opaque red, in columns
  // that alternate with transparent blue ones, its right half transparent.
  RgbaImage image{side * 4, side * 2, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const bool red = x < image.width / 2 && x % 2 == 0;
      image.rgba += red ? std::string{'\xff', 0, 0, '\xff'} : std::string{0, 0, '\xff', 0};
    }
  HICON icon = icon_from_rgba(image);
  ASSERT_NE(icon, nullptr);
  SIZE size{};
  const std::vector<std::uint8_t> pixels = icon_pixels(icon, size);
  DestroyIcon(icon);
  ASSERT_EQ(size.cx, side);
  ASSERT_EQ(size.cy, side);
  auto pixel = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * side + x) * 4]; };
  // The picture, half the icon high, sits in its middle rows.
  const int top = side / 4;
  // Each icon pixel stands for 4 x 4: two red opaque, two transparent blue, so half opaque and
  // red alone, the transparent blue lending no colour.
  const std::uint8_t* left = pixel(0, top);
  EXPECT_EQ(left[2], 255);
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(left[3], 127);
  EXPECT_EQ(pixel(side - 1, top)[3], 0);
  EXPECT_EQ(pixel(0, top - 1)[3], 0);
  EXPECT_EQ(pixel(0, top + side / 2)[3], 0);
  EXPECT_EQ(pixel(0, top + side / 2 - 1)[3], 127);

  // Malformed images make no icon.
  EXPECT_EQ(icon_from_rgba(RgbaImage{2, 2, std::string(15, '\0')}), nullptr);
  EXPECT_EQ(icon_from_rgba(RgbaImage{0, 0, {}}), nullptr);
}

TEST_F(Win32TrayIcons, NewImagesFreeTheOldOnes) {
  const DWORD gdi_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD user_before = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  for (int round = 0; round < 300; ++round)
    icon_->set_image(plain_image(round % 2 == 0 ? 64 : 8, 8, static_cast<std::uint8_t>(round), 255));
  EXPECT_TRUE(notification_area_has(window_));
  const DWORD gdi_after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD user_after = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (gdi_before == 0 && gdi_after == 0)
    GTEST_SKIP() << "this system does not count a process's GDI objects (GetGuiResources)";
  // A few handles of the system's own may come and go; one leaked icon a round would not.
  EXPECT_LT(gdi_after, gdi_before + 10);
  EXPECT_LT(user_after, user_before + 10);
}

}  // namespace
}  // namespace orivane::platform::ui::webview2
