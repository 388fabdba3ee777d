// The part of the window "main" that talks to WebView2: settings, the status page served from the
// executable, the link policy on every navigation, the command bridge, script evaluation and the
// page's downloads. It is handed the WebView2 objects, so tests give it small fakes of the few
// interfaces it calls and drive their events.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "platform/frame_navigations.h"
#include "platform/result.h"
#include "platform/ui/web_window.h"
#include "platform/ui/webview2/com_ptr_win.h"

namespace orivane::platform::ui::webview2 {

// What the host needs beside what the window gets (WindowSettings, WindowHandlers).
struct HostLoop {
  // Runs a task on the UI thread at a later turn of the message loop. Thread: any.
  std::function<void(std::function<void()>)> post_to_ui;
  // Removes the service workers registered in the view's profile and then calls `done` (on the
  // UI thread, once, whatever the outcome); clear_service_workers below when empty. Thread: UI.
  std::function<void(ICoreWebView2* view, std::function<void()> done)> clear_service_workers;
};

// The service-worker registrations of `view`'s profile go (ClearBrowsingData with the service
// workers kind); nothing else of the page storage is touched. A runtime without profiles has no
// way to do it: `done` is called at once then. Thread: UI.
void clear_service_workers(ICoreWebView2* view, std::function<void()> done);

class WebView2Host {
 public:
  // Serves the status page of `settings` and answers the page through `handlers`, as the window
  // was given them.
  WebView2Host(WindowSettings settings, WindowHandlers handlers, HostLoop loop);
  // Closes the view if that has not happened yet. Thread: UI.
  ~WebView2Host();
  WebView2Host(const WebView2Host&) = delete;
  WebView2Host& operator=(const WebView2Host&) = delete;

  // Applies the window's settings, subscribes to the view's events, injects the page bridge and
  // loads the status page; nothing loads before the link policy is in place. Thread: UI.
  Result<void> attach(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller);

  // Runs `script` in the top-level document. Before the first page has loaded, scripts wait, in
  // order; once the view is closed nothing is done. Result and failure are ignored. Thread: UI.
  void evaluate_script(std::string script);

  // Replaces the status page with `url` once it has loaded and the service workers of earlier runs
  // are gone (location.replace: no history entry leads back to it); the address goes in as a
  // JSON string. Thread: UI.
  void navigate(const std::string& url);

  // Loads the status page again, in its first state; scripts wait for it. Thread: UI.
  void show_status_page();

  // Loads the page shown again. Thread: UI.
  void reload();

  // Runs `script` at once and hands `done` its result as text: a string's own text, anything
  // else as JSON ("" on failure). For the test build's page probe. Thread: UI.
  void evaluate_for_text(const std::string& script, std::function<void(std::string)> done);

  // Opens the inspector in a window of its own; false when the view was made without developer
  // tools or is closed. WebView2 can open it but not close it: the user closes it. Thread: UI.
  bool open_developer_tools();

  // Fits the view into the window's client area. Thread: UI.
  void set_bounds(RECT bounds);

  // Lets go of the view; later scripts, replies and events do nothing. Thread: UI.
  void close();
  bool closed() const { return closed_; }

  // The address of the status page. Thread: any.
  std::string page_url() const;

 private:
  struct Life {
    WebView2Host* host;
  };

  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top_frame);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_navigation_completed();
  HRESULT on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_frame_created(ICoreWebView2FrameCreatedEventArgs* args);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void post_reply(const DocumentCount::Ticket& document, const std::string& reply_text);
  void execute(const std::string& script);

  WindowSettings settings_;
  WindowHandlers handlers_;
  HostLoop loop_;
  std::shared_ptr<Life> life_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  ComPtr<ICoreWebView2_4> view4_;
  EventRegistrationToken navigation_token_{}, frame_navigation_token_{}, new_window_token_{},
      completed_token_{}, content_loading_token_{}, message_token_{}, resource_token_{},
      frame_created_token_{}, download_token_{}, process_failed_token_{};
  // The address the top frame was last allowed to load, and every address a frame of its
  // document was: WebView2 does not say which frame a download came from, but a navigation that
  // turns into one started here, and a frame may start others before its download does.
  std::string top_frame_navigation_;
  std::string top_frame_referrer_;  // the Referer header of that navigation
  FrameNavigations frame_navigations_;
  // The top-level documents: a reply belongs to the document that made the call, and one the
  // page has left meanwhile gets nothing (PostWebMessageAsJson reaches whatever is shown).
  DocumentCount documents_;
  bool page_loaded_ = false;
  bool closed_ = false;
  // The service workers of earlier runs are gone (or could not be removed); until then the
  // studio's address waits in pending_navigation_.
  bool workers_cleared_ = false;
  std::optional<std::string> pending_navigation_;
  // show_status_page() is loading the status page: scripts wait for that load.
  bool returning_to_status_page_ = false;
  std::deque<std::string> waiting_scripts_;
};

}  // namespace orivane::platform::ui::webview2
