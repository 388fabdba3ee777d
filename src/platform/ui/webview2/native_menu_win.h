// The page's menus on Win32: a menu bar (SetMenu) or a context menu (TrackPopupMenu). Each item
// that can be chosen gets a command number of its own; the window's procedure hands WM_COMMAND
// to dispatch_menu_command, which finds the menu and item it belongs to.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/native_menu.h"

namespace orivane::platform::ui::webview2 {

std::unique_ptr<NativeMenu> make_win32_menu(HWND window, MenuChoiceHandler on_choice);

// Hands a menu's WM_COMMAND number to the menu that gave it out; false when none did.
// Thread: main.
bool dispatch_menu_command(UINT command);

// Appends `items` to `menu` (made by CreateMenu or CreatePopupMenu) and answers it; each item that
// can be chosen gets the command number `number_item` answers for its id, and is left out when
// that is 0. Submenus are made and appended here too, and go with `menu`. The window's menus and
// the tray icon's menu are built by this one function. Thread: main.
HMENU build_win32_menu(HMENU menu, const std::vector<MenuItem>& items,
                       const std::function<UINT(const std::string& item_id)>& number_item);

// How many of the page's menus exist now. Thread: main.
int live_win32_menus();

}  // namespace orivane::platform::ui::webview2
