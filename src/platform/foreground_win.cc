/*
 * Windows version, which lets any process take the foreground from this one.
 */
#include <windows.h>

#include "platform/foreground.h"

namespace orivane::platform {

// Whether the call succeeds is discarded, so callers never learn of a failure.
void let_any_process_take_foreground() { (void)::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace orivane::platform
