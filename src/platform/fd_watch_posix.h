// A descriptor watched from the main context's event loop (GLib on Linux, fd_watch_gio.cc).
#pragma once

#include <functional>
#include <memory>

#include "platform/process.h"

namespace orivane::platform {

// Calls `readable` once, from the thread that runs GLib's default main context, when `fd`
// becomes readable; at a high priority, so that it runs before the sources of ordinary priority
// (the page's messages) that are ready at the same turn. `fd` must stay open while the watch
// lives. Thread: any.
std::unique_ptr<ExitWatch> watch_readable_once(int fd, std::function<void()> readable);

}  // namespace orivane::platform
