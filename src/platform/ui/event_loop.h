// The toolkit's event loop on the main (UI) thread: starting the toolkit, running and quitting the
// loop, the system's request to end the program, and handing work to the main thread from any
// other. Each toolkit implements it in its own folder (ui/gtk/event_loop_gtk.cc,
// ui/webview2/event_loop_win.cc); this header holds no toolkit or OS include.
#pragma once

#include <functional>

namespace orivane::platform::ui {

// Initialises the toolkit; it reads no command-line option of its own. Thread: main, before
// anything else of this folder.
void init_toolkit();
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
