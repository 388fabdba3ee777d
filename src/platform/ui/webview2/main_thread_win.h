// What the window layer shares with the main (UI) thread's loop: the window "main" that dialogs
// belong to, and the end of the session. Other threads hand the main thread work through a
// message-only window of its own (event_loop_win.cc), not a thread message: thread messages are
// lost while a modal loop (a dialog, a window being moved) runs.
#pragma once

#include <windows.h>

namespace orivane::platform::ui::webview2 {

// The window "main" while it exists, else null. Thread: main.
HWND main_window();
void set_main_window(HWND window);

// The session ends and the process may be ended once its notice is answered: runs the exit
// handler given to quit_event_loop_on_termination_request, once. Thread: main.
void session_ending();

}  // namespace orivane::platform::ui::webview2
