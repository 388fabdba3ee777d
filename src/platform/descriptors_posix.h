// Keeping this process's descriptors out of the programs it starts.
#pragma once

namespace orivane::platform {

// Marks every descriptor above 2 close-on-exec, so that a program started next inherits only its
// standard input, output and error. Libraries open descriptors without the flag, and a pipe's
// write end held by a child keeps the reader from ever seeing its end. Not async-signal-safe
// (the fallback for old kernels lists /proc/self/fd). Thread: any.
void mark_descriptors_close_on_exec();

}  // namespace orivane::platform
