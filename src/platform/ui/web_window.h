// The window "main" with its webview. Each toolkit implements it in its own folder (ui/gtk/: GTK 3
// and WebKitGTK; ui/webview2/: Win32 and WebView2); this header holds no toolkit or OS include, so
// that main.cc stays free of them. The event loop it lives in is ui/event_loop.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"
#include "platform/ui/native_menu.h"
#include "platform/ui/page_call.h"
#include "platform/ui/page_policy.h"
#include "platform/ui/window_readings.h"

namespace orivane::platform::ui {

// A rectangle on the desktop, in the window layer's own units: GTK's are the window's position
// (its frame's corner) and inner size in logical pixels, Windows' the window's outer rectangle in
// screen pixels. The monitors' work areas come in the same units, so the two compare.
struct DesktopRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// Where the window is when not maximised, and whether it is maximised. `normal` is unknown when
// the window was never shown unmaximised (it opened maximised and stayed so).
struct WindowGeometry {
  std::optional<DesktopRect> normal;
  bool maximized = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The work areas (the screen less task bars and panels) of the monitors; empty when the system
// tells none. Thread: main, once the toolkit is set up.
std::vector<DesktopRect> monitor_work_areas();

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;  // inner size at start
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool centered = true;
  // Where the window stood unmaximised when the program last ended; when set, it is placed
  // there (and returns there from maximised) instead of at `width` x `height`, centred.
  std::optional<DesktopRect> normal_place;
  bool visible = true;
  // The webview's own storage (local storage, IndexedDB, cookies, cache); it persists between
  // runs, but the service workers registered in it are removed before the first http(s) page
  // loads, so that none of an earlier run answers for this run's studio.
  Path storage_dir;
  // PNG bytes of the window icon; empty for none.
  std::string_view icon_png;
  // The embedded status page: its address (app::embedded_page_url), whose scheme
  // `embedded_scheme` the host serves itself, answering that one address with `page_html`.
  std::string page_url;  // such as "orivane://app/index.html"
  std::string embedded_scheme;
  std::string_view page_html;
  // The hosts of the http(s) pages that the link policy lets the top frame load
  // (app::kLoopbackWebHosts): a host may stop every other top-frame http(s) load before its
  // request leaves, as long as it then does what WindowHandlers::decide_navigation says.
  std::vector<std::string> top_frame_web_hosts;
  // The page's half of the command bridge (app::page_bridge_script): a JavaScript function of the
  // host's transport, which the host runs in every document of every frame before the page's own
  // scripts, through page_bridge_over.
  std::string page_bridge;
  // The inspector can be opened (a build configured with developer tools); off in releases.
  bool developer_tools = false;
};

// Whether `asked`, an address the webview asks the host to serve, is `page_url` (a query or a
// fragment it carries makes no difference). Thread: any.
inline bool is_address_of(std::string_view asked, std::string_view page_url) {
  return asked.substr(0, asked.find_first_of("?#")) == page_url;
}

// The script a host injects: `page_bridge` applied to `transport`, a JavaScript expression of an
// object {post(message), listen(receive)} that posts a call object to the host and hands each
// reply object for this document to `receive`.
inline std::string page_bridge_over(std::string_view page_bridge, std::string_view transport) {
  return "(" + std::string(page_bridge) + ")(" + std::string(transport) + ");";
}

// Where to write an accepted download.
struct DownloadTarget {
  Path path;
  // The user already agreed to replace a file there (the dialog asked about this very path).
  bool replace_existing = false;
};

struct WindowHandlers {
  // The link policy (app::decide_navigation): what becomes of a navigation to `url`. The host
  // asks it for every navigation it is told of and does what it answers. Thread: main.
  std::function<NavigationVerdict(const std::string& url, const NavigationRequest& request)>
      decide_navigation;
  // Hands `url` to the user's browser (only http and https go). Thread: main.
  std::function<void(const std::string& url)> open_externally;
  // A command call from one of the window's documents (the top one or a frame): the text the
  // page bridge posted, unread ({"orivane-call": id, "name", "args"}), who posted it as only the
  // host can tell, and the URL the window shows. `answer` takes the reply text to post back to
  // that document as it is, empty when the message was no call and gets no answer; it is called
  // once, from any thread, and the host hands the reply only to the document that called.
  // Thread: main.
  std::function<void(const PageCallSender& sender, const std::string& posted,
                     const std::string& window_url, std::function<void(std::string)> answer)>
      on_page_call;
  // The download policy: true lets the user choose where to save the download; false refuses
  // it (the handler logs why) and nothing is written. Thread: main.
  std::function<bool(const DownloadRequest& download)> accept_download;
  // Asks the user where to save an accepted download whose page or server suggested
  // `suggested_name`; `done` receives where to write it, or nullopt to cancel it. `done` is
  // called once, on the main thread, after this call has returned. Thread: main.
  std::function<void(const std::string& suggested_name,
                     std::function<void(std::optional<DownloadTarget>)> done)>
      choose_download_path;
  // The webview's content process for the page ended (it crashed, was killed or ran out of
  // memory); the page is gone until it is loaded again. Thread: main.
  std::function<void()> on_web_process_ended;
  // The window is closing (by the user or the system), with where it stood; called once, while
  // it still shows. Thread: main.
  std::function<void(const WindowGeometry& geometry)> on_close;
  // A new top-level document took the page's place (its load committed: a navigation, a reload):
  // the page's event listeners are gone with the one before. `url` is the new document's
  // address, empty for the error page the webview shows when a page could not be loaded.
  // Thread: main.
  std::function<void(const std::string& url)> on_new_document;
};

class WebWindow {
 public:
  // Creates and shows the window on the embedded page. Closing the window quits the event loop.
  // Thread: main.
  static Result<std::unique_ptr<WebWindow>> create(WindowSettings settings,
                                                   WindowHandlers handlers);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const;

  // Evaluates `script` in the main frame of the page shown. Scripts that arrive before the
  // embedded page has finished loading wait for it, in order; once the window is gone nothing is
  // done. The result is not read and failures are ignored. Thread: any.
  void evaluate_script(std::string script);

  // Sends the window from the status page to `url` (the studio), in the status page's place:
  // no history entry leads back to it. An http(s) address waits for the link policy's filter;
  // once the window is gone nothing is done. Thread: any.
  void navigate(std::string url);

  // Loads the embedded status page again, in its first state; scripts that arrive after this wait
  // until it has loaded. Once the window is gone nothing is done. Thread: any.
  void show_status_page();

  // Loads the page shown again (after its content process ended). Thread: any.
  void reload();

  // Evaluates `script` in the main frame and hands `done` the result as text ("" on failure).
  // For the test build's page probe. Thread: main.
  void evaluate_for_text(const std::string& script, std::function<void(std::string)> done);

  // Unminimise, show, present; each request on its own. Thread: main.
  void bring_forward();

  // Closes the window as its title bar's close button does (the test build's probe uses it).
  // Thread: main.
  void request_close();

  // Whether the window still exists. Thread: main.
  bool alive() const;

  // What the page may read about the window, as the system reports it now. Thread: main.
  WindowReadings read() const;
  // Maximises the window, or restores it when it is maximised. Thread: main.
  void toggle_maximize();
  // Opens the inspector, or closes it when it is open; false when the window was made without
  // developer tools or is gone. Thread: main.
  bool toggle_developer_tools();
  // A menu for this window, as its menu bar or a context menu over the page; null once the
  // window is gone. Thread: main.
  std::unique_ptr<NativeMenu> make_menu(MenuChoiceHandler on_choice);

  struct Impl;

 private:
  explicit WebWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orivane::platform::ui
