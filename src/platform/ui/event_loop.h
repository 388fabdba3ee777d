// The toolkit's event loop on the main (UI) thread: starting the toolkit, running and quitting the
// loop, the system's request to end the program, and handing work to the main thread from any
// other. Each toolkit implements it in its own folder (ui/gtk/event_loop_gtk.cc,
// ui/webview2/event_loop_win.cc); this header holds no toolkit or OS include.
#pragma once

#include <functional>

#include "platform/result.h"

namespace orivane::platform::ui {

// The part of the toolkit's start that must come while the program has one thread: the user's
// locale on GTK (set while another thread formats text, it races with it); nothing on Windows.
// Thread: main, before any other thread starts.
void prepare_toolkit();
// Initialises the toolkit, which on GTK opens the display and fails without one; it reads no
// command-line option of its own. Thread: main, after prepare_toolkit and before anything else of
// this folder.
Result<void> init_toolkit();
// Runs the event loop until quit_event_loop. Thread: main.
void run_event_loop();
// Thread: main.
void quit_event_loop();
// A request from the system to end the program (SIGTERM, SIGINT or SIGHUP on Linux; the end of
// the session on Windows) ends it through `final_exit`, the exit handler that runs once the event
// loop has returned, like a closed window does. Linux quits the event loop, and the caller runs
// `final_exit` after it. Windows may end the process as soon as its session-end notice has been
// answered, so there `final_exit` runs inside that notice; it must not return. Thread: main.
void quit_event_loop_on_termination_request(std::function<void()> final_exit);
// Runs `task` on the main thread at the next turn of the event loop. Thread: any.
void post_to_main(std::function<void()> task);

}  // namespace orivane::platform::ui
