// The link policy's table of navigations: what becomes of each, wherever it is asked. The core's
// own test reads it through app::decide_navigation; the WebView2 host's test drives each case
// through that host's events against fake WebView2 objects, and the end-to-end test through a
// real WebKitGTK window, so that both hosts are held to one rule.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/page_policy.h"

namespace orivane::testing {

using platform::ui::NavigationTarget;
using platform::ui::NavigationVerdict;

struct NavigationCase {
  const char* name;
  // "{port}" stands for the studio's port: 127.0.0.1 on it is the studio's backend, 127.0.0.2 on
  // it an outside host (the end-to-end backend serves the same pages there).
  const char* url;
  NavigationTarget target;
  NavigationVerdict verdict;
  bool redirect = false;      // the address is a redirect hop, reached from the studio's origin
  bool user_gesture = false;  // started by the user's key rather than by the page on its own
};

inline std::string with_port(std::string text, const std::string& port) {
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

inline const std::vector<NavigationCase>& navigation_cases() {
  using T = NavigationTarget;
  using V = NavigationVerdict;
  static const std::vector<NavigationCase> cases = {
      // The top frame stays on the status page, the studio and other loopback pages.
      {"TopStatusPage", "orivane://app/index.html", T::kTopFrame, V::kLoad},
      {"TopStudioOrigin", "http://127.0.0.1:{port}/other.html", T::kTopFrame, V::kLoad},
      {"TopLocalhost", "http://localhost:{port}/other.html", T::kTopFrame, V::kLoad},
      {"TopAboutBlank", "about:blank", T::kTopFrame, V::kLoad},
      {"TopRedirectHopToTheStudio", "http://127.0.0.1:{port}/other.html", T::kTopFrame, V::kLoad,
       true},
      // Outside http(s) goes to the browser, however near it looks, and the window stays.
      {"TopOutsideHttps", "https://example.invalid/a?b#c", T::kTopFrame, V::kOpenInBrowser},
      {"TopOtherLoopbackAddress", "http://127.0.0.2:{port}/other.html", T::kTopFrame,
       V::kOpenInBrowser},
      {"TopIpv6Loopback", "http://[::1]:{port}/other.html", T::kTopFrame, V::kOpenInBrowser},
      {"TopLookalikeHost", "http://127.0.0.1.example.invalid/", T::kTopFrame, V::kOpenInBrowser},
      {"TopInternalNameBeforeTheAt", "http://127.0.0.1:1@127.0.0.2:{port}/other.html", T::kTopFrame,
       V::kOpenInBrowser},
      {"TopBareHostApp", "http://app:{port}/other.html", T::kTopFrame, V::kOpenInBrowser},
      {"TopRedirectHopOutside", "http://127.0.0.2:{port}/other.html", T::kTopFrame,
       V::kOpenInBrowser, true},
      // Other schemes neither load nor open anything.
      {"TopMailto", "mailto:someone@example.invalid", T::kTopFrame, V::kIgnore},
      {"TopFile", "file:///etc/hostname", T::kTopFrame, V::kIgnore},
      {"TopCustomScheme", "ms-settings:privacy", T::kTopFrame, V::kIgnore},
      // Frames load what the page asks, outside pages included, but never open the browser.
      {"FrameStudioOrigin", "http://127.0.0.1:{port}/other.html", T::kFrame, V::kLoad},
      {"FrameOutside", "http://127.0.0.2:{port}/other.html", T::kFrame, V::kLoad},
      {"FrameRedirectHopOutside", "http://127.0.0.2:{port}/other.html", T::kFrame, V::kLoad, true},
      {"FrameFile", "file:///etc/hostname", T::kFrame, V::kIgnore},
      {"FrameMailto", "mailto:someone@example.invalid", T::kFrame, V::kIgnore},
      // Never a second window: http(s) goes to the browser, with or without the user's gesture.
      {"NewWindowOutside", "https://example.invalid/new", T::kNewWindow, V::kOpenInBrowser},
      {"NewWindowStudioOrigin", "http://127.0.0.1:{port}/other.html", T::kNewWindow,
       V::kOpenInBrowser},
      {"NewWindowOnAKey", "https://example.invalid/on-a-key", T::kNewWindow, V::kOpenInBrowser,
       false, true},
      {"NewWindowFile", "file:///etc/hostname", T::kNewWindow, V::kIgnore},
  };
  return cases;
}

}  // namespace orivane::testing
