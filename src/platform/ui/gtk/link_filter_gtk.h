// The content filter that keeps the window's top frame on internal pages: every top-frame
// http(s) document load, redirect hops included, is stopped before its request leaves unless the
// link policy's rules let it through (app::top_frame_filter_rules).
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/paths.h"

namespace orivane::platform::ui {

// Compiles the content-blocker `rules` (or loads the compiled form kept in `store_dir`), adds
// them to `view` and then calls `settled`, on the main thread, unless the view is gone by then.
// `settled` is called without a filter too when it could not be compiled. Thread: main.
void install_link_filter(WebKitWebView* view, const Path& store_dir, std::string rules,
                         std::function<void()> settled);

// Whether a failed load was stopped by that filter.
bool blocked_by_link_filter(const GError* error);

}  // namespace orivane::platform::ui
