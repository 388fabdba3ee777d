// Ending the process, and starting the program again in its place.
#pragma once

namespace orivane::platform {

// Replaces this process with a fresh start of the program, with the same arguments, environment
// and working folder (the same process id, so a parent that waits for it keeps waiting). Every
// descriptor but 0, 1 and 2 is closed on the way, whether or not its owner asked for
// close-on-exec: the backend's stdin pipe must close so that a backend not yet stopped ends, and
// the new process must not inherit a stale instance lock. Call InstanceGuard::release() and stop
// the backend first. When the program file was replaced (an update), the new file starts.
// Blocked signals are unblocked and SIGCHLD is reset so that the new start sees a clean slate.
// If the program cannot be started the process ends with status 127 and a line on stderr.
// Thread: main (other threads vanish with the old image).
[[noreturn]] void restart_program();

// Ends the process at once with `code`: no atexit handlers, no static destructors, no main-loop
// clean-up (used once an installer has been started and owns what comes next). Thread: any.
[[noreturn]] void exit_process(int code);

}  // namespace orivane::platform
