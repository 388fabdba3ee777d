// The arguments this process was started with, read from the system once for every user of them
// (the process entry, the instance guard's hand-over, the restart).
#pragma once

#include <string>
#include <vector>

namespace orivane::platform {

// The program as started first, then its arguments, all UTF-8 (Windows: GetCommandLineW split by
// the system's rules, never the ANSI argv; Linux: /proc/self/cmdline, the bytes as they are).
// Empty when the system cannot tell. Thread: any.
std::vector<std::string> program_arguments();

}  // namespace orivane::platform
