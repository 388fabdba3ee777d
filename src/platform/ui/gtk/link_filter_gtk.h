// The content filter that keeps the window's top frame on internal pages: every top-frame
// http(s) document load, redirect hops included, is stopped before its request leaves unless it
// goes to one of the internal hosts.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/paths.h"

namespace orivane::platform::ui {

// Compiles the filter (or loads the compiled form kept in `store_dir`), adds it to `view` and
// then loads `start_url`. Without a filter (it could not be compiled) the start URL still loads.
// Thread: main.
void install_link_filter_then_load(WebKitWebView* view, const Path& store_dir,
                                   const std::vector<std::string>& internal_hosts,
                                   std::string start_url);

// Whether a failed load was stopped by that filter.
bool blocked_by_link_filter(const GError* error);

}  // namespace orivane::platform::ui
