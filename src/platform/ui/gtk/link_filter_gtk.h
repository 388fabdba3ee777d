// The content filter that keeps the window's top frame on internal pages: every top-frame
// http(s) document load, redirect hops included, is stopped before its request leaves unless its
// host is one the link policy lets the top frame load (WindowSettings::top_frame_web_hosts).
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace orivane::platform::ui {

// The content-blocker rule list (JSON, in the rule language of WebKit's content filters) that
// blocks every top-frame http(s) document load, redirect hops included, unless its host is one of
// `hosts`. Each exemption pins the host where a URL parser finds it: right after the scheme's
// "//" and any user information, and followed only by a port and the path, so
// "http://127.0.0.1:1@outside/" (host "outside") and "http://127.0.0.1.outside/" stay blocked.
// Only lower-case names and addresses (letters, digits, '.', '-') can be pinned; any other host is
// left out, and stays blocked. The rules are matched against the URL as the webview writes it
// (lower-case scheme and host, a path always present). Thread: any.
std::string top_frame_filter_rules(const std::vector<std::string>& hosts);

// Compiles the content-blocker `rules` (or loads the compiled form kept in `store_dir`), adds
// them to `content`, a view's user content, and then calls `settled`, on the main thread, unless
// the content is gone by then. `settled` is called without a filter too when it could not be
// compiled. Thread: main.
void install_link_filter(WebKitUserContentManager* content, const Path& store_dir,
                         std::string rules, std::function<void()> settled);

// Whether a failed load was stopped by that filter.
bool blocked_by_link_filter(const GError* error);

}  // namespace orivane::platform::ui
