// The page's menus on Win32, under Wine: a real window gets the menu bar built from the page's
// items, and a WM_COMMAND such as choosing an item sends reaches the menu's handler with the
// item's id; closing the menu takes the bar off the window and frees its command numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/webview2/native_menu_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // As the shell's window does.
  if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0 &&
      dispatch_menu_command(LOWORD(wparam)))
    return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring text_of(HMENU menu, int position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  return text;
}

class Win32Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW kind{};
    kind.lpfnWndProc = procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"OrivaneMenuTest";
    RegisterClassW(&kind);
    window_ = CreateWindowExW(0, L"OrivaneMenuTest", L"menus", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                              300, nullptr, nullptr, kind.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }

  HWND window_ = nullptr;
};

TEST_F(Win32Menus, TheMenuBarShowsTheItemsAndACommandReachesTheHandler) {
  std::vector<std::string> chosen;
  auto menu = make_win32_menu(window_, [&](const std::string& id) { chosen.push_back(id); });
  MenuItem save{"save", "Save", true, std::nullopt, false, "Ctrl+S", {}};
  MenuItem wrap{"wrap", "Wrap", false, true, false, "", {}};
  MenuItem separator;
  separator.separator = true;
  MenuItem file{"file", "File", true, std::nullopt, false, "", {save, separator, wrap}};
  MenuItem help{"help", "Help", true, std::nullopt, false, "", {}};
  menu->set_items({file, help});
  ASSERT_TRUE(menu->set_as_menu_bar());

  HMENU bar = GetMenu(window_);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(text_of(bar, 0), L"File");
  HMENU file_menu = GetSubMenu(bar, 0);
  ASSERT_NE(file_menu, nullptr);
  EXPECT_EQ(text_of(file_menu, 0), L"Save\tCtrl+S");
  EXPECT_EQ(GetMenuState(file_menu, 2, MF_BYPOSITION) & (MF_CHECKED | MF_GRAYED),
            static_cast<UINT>(MF_CHECKED | MF_GRAYED));

  const UINT save_command = GetMenuItemID(file_menu, 0);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(save_command, 0), 0);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetMenuItemID(bar, 1), 0), 0);
  EXPECT_EQ(chosen, (std::vector<std::string>{"save", "help"}));

  // A change rebuilds the bar in place.
  help.text = "Help!";
  menu->set_items({file, help});
  EXPECT_EQ(text_of(GetMenu(window_), 1), L"Help!");
  EXPECT_EQ(live_win32_menus(), 1);

  const UINT help_command = GetMenuItemID(GetMenu(window_), 1);
  menu.reset();
  EXPECT_EQ(GetMenu(window_), nullptr);
  EXPECT_EQ(live_win32_menus(), 0);
  EXPECT_FALSE(dispatch_menu_command(help_command));
}

// However long the bar's items, the window keeps its size: their texts in the bar are cut short
// with an ellipsis, while the page's own texts stay in the menus that open from them.
TEST_F(Win32Menus, LongItemsNeverMakeTheWindowLarger) {
  RECT before{};
  GetWindowRect(window_, &before);
  auto menu = make_win32_menu(window_, [](const std::string&) {});
  std::vector<MenuItem> items;
  const std::string long_text(1024, 'w');
  MenuItem inner{"inner", long_text, true, std::nullopt, false, "", {}};
  for (int i = 0; i < 60; ++i)
    items.push_back(MenuItem{"long" + std::to_string(i), long_text, true, std::nullopt, false, "",
                             i == 0 ? std::vector<MenuItem>{inner} : std::vector<MenuItem>{}});
  menu->set_items(items);
  ASSERT_TRUE(menu->set_as_menu_bar());
  RECT after{};
  GetWindowRect(window_, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  HMENU bar = GetMenu(window_);
  ASSERT_EQ(GetMenuItemCount(bar), 60);
  wchar_t text[2048] = {};
  GetMenuStringW(bar, 5, text, 2048, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), std::wstring(63, L'w') + L"\x2026");
  GetMenuStringW(GetSubMenu(bar, 0), 0, text, 2048, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text).size(), 1024u);
}

// A page may hold many menus of a thousand items each; WM_COMMAND numbers only 32,767. A menu
// holds numbers while the window shows it, so that every bar the page shows gets all its items,
// however many bars came before, and each item's command reaches its own menu.
TEST_F(Win32Menus, EveryMenuBarGetsAllItsItemsHoweverManyMenusThereAre) {
  constexpr int kMenus = 40;
  constexpr int kItems = 1000;
  std::vector<std::string> chosen;
  std::vector<std::unique_ptr<NativeMenu>> menus;
  for (int m = 0; m < kMenus; ++m) {
    std::vector<MenuItem> items;
    for (int i = 0; i < kItems; ++i) {
      MenuItem item;
      item.id = std::to_string(m) + "/" + std::to_string(i);
      item.text = "Item " + item.id;
      items.push_back(std::move(item));
    }
    menus.push_back(make_win32_menu(window_, [&](const std::string& id) { chosen.push_back(id); }));
    menus.back()->set_items(items);
    ASSERT_TRUE(menus.back()->set_as_menu_bar());
    ASSERT_EQ(GetMenuItemCount(GetMenu(window_)), kItems) << "menu " << m;
  }
  // The first menu, shown again, is whole again as well.
  ASSERT_TRUE(menus.front()->set_as_menu_bar());
  HMENU bar = GetMenu(window_);
  ASSERT_EQ(GetMenuItemCount(bar), kItems);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(GetMenuItemID(bar, kItems - 1), 0), 0);
  EXPECT_EQ(chosen, (std::vector<std::string>{"0/999"}));
  menus.clear();
  EXPECT_EQ(live_win32_menus(), 0);
}

}  // namespace
}  // namespace orivane::platform::ui::webview2
