#include "platform/foreground.h"

namespace orivane::platform {

// X11 and Wayland have no counterpart: a new window normally gets the focus.
void let_any_process_take_foreground() {}

}  // namespace orivane::platform
