// The main (UI) thread's own hidden window, through which other threads hand it work, and the
// window "main" that dialogs belong to. A message-only window, not a thread message: thread
// messages are lost while a modal loop (a dialog, a window being moved) runs.
#pragma once

#include <windows.h>

namespace orivane::platform::ui::webview2 {

// The window "main" while it exists, else null. Thread: main.
HWND main_window();
void set_main_window(HWND window);

}  // namespace orivane::platform::ui::webview2
