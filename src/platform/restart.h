// Starting the program again, and ending the process.
#pragma once

#include "platform/paths.h"

namespace orivane::platform {

// Starts the program again in place of this one, with the same arguments (program_arguments()),
// environment and working folder; when the program file was replaced (an update), the new file
// starts. Nothing of this process reaches the new start: not its handles (the backend's stdin pipe
// must close so that a backend not yet stopped ends; the instance lock must not linger), not its
// signal state. Call InstanceGuard::release() and stop the backend first.
//
// Linux: the new program replaces this process image (exec), keeping the process id, so that a
// parent waiting for it keeps waiting; every descriptor but 0, 1 and 2 is closed, blocked signals
// are unblocked and SIGCHLD is reset. If it cannot be started the process ends with status 127
// and a line on stderr.
// Windows: a new process of the own executable starts, and this one ends with status 0 (127 and
// a line on stderr when the new one cannot start).
// Thread: main (other threads end with this process).
[[noreturn]] void restart_program();

// As restart_program, but starts `program` (another installed version of this program) in its
// place. Thread: main.
[[noreturn]] void start_program_instead(const Path& program);

// Reaps the children that an earlier image of this process left to it (Linux: a restart in place
// keeps the process, and the web view's processes of the program before end as its children),
// each as it ends, from the main loop; nothing on Windows, where a restart starts a new process.
// Call at start, before this program starts any child of its own. Thread: main.
void reap_children_of_earlier_image();

// Ends the process at once with `code`: no atexit handlers, no static destructors, no main-loop
// clean-up (used once an installer has been started and owns what comes next). The one real exit
// of the program; InstallerLauncher::exit_process calls it unless a test replaced it.
// Thread: any.
[[noreturn]] void exit_process(int code);

}  // namespace orivane::platform
