// What a window host asks the core about its page's navigations and downloads, and the answers.
// The core decides (app::decide_navigation, app::decide_download); each host (ui/gtk/,
// ui/webview2/) only maps its webview's events onto these questions and acts on the answers.
#pragma once

#include <string>

namespace orivane::platform::ui {

// Where a navigation would show its document.
enum class NavigationTarget {
  kTopFrame,   // the window's page itself
  kFrame,      // a frame inside the page (an iframe, however deep)
  kNewWindow,  // a new window (window.open, a link's target=_blank)
};

struct NavigationRequest {
  NavigationTarget target = NavigationTarget::kTopFrame;
  // A redirect hop, with its own address as the URL.
  bool redirect = false;
  // Started by the user's click or key rather than by a script on its own.
  bool user_gesture = false;
};

enum class NavigationVerdict {
  kLoad,           // the window (or the frame) loads the address
  kIgnore,         // nothing loads and nothing opens
  kOpenInBrowser,  // the user's browser gets the address; the window stays where it is
};

// How the webview came to download something.
enum class DownloadStart {
  // A response to a top-frame navigation that is to be saved rather than shown (an attachment).
  kTopFrameResponse,
  // The same for a navigation inside a frame (an iframe, however deep).
  kSubFrameResponse,
  // A link with the download attribute (or the like), whichever frame it was in; such a
  // download has no response decision before it starts, and the webview does not say which
  // frame asked. Its address tells: a blob: address names the origin of the document that made
  // it, and a link may download an http(s) address only of its own document's origin.
  kLink,
};

struct DownloadRequest {
  DownloadStart start = DownloadStart::kLink;
  std::string url;       // the address downloaded
  std::string referrer;  // the Referer its request carries; empty when none
};

}  // namespace orivane::platform::ui
