// The page's menus on Win32: a menu bar (SetMenu) or a context menu (TrackPopupMenu). Each item
// that can be chosen gets a command number of its own; the window's procedure hands WM_COMMAND
// to dispatch_menu_command, which finds the menu and item it belongs to.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/ui/native_menu.h"

namespace orivane::platform::ui::webview2 {

std::unique_ptr<NativeMenu> make_win32_menu(HWND window, MenuChoiceHandler on_choice);

// Hands a menu's WM_COMMAND number to the menu that gave it out; false when none did.
// Thread: main.
bool dispatch_menu_command(UINT command);

// How many of the page's menus exist now. Thread: main.
int live_win32_menus();

}  // namespace orivane::platform::ui::webview2
