// Which process may bring its window to the front.
#pragma once

namespace orivane::platform {

// Lets any process take the foreground from this one, so that a window another program opens for
// the studio shows in front (Windows: AllowSetForegroundWindow(ASFW_ANY)). On Linux the window
// manager alone decides about focus and this does nothing. Thread: any.
void let_any_process_take_foreground();

}  // namespace orivane::platform
