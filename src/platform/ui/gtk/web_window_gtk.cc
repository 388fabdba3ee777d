#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/content_disposition.h"
#include "platform/ui/gtk/bridge_scripts.h"
#include "platform/ui/gtk/gobject_ptr_gtk.h"
#include "platform/ui/gtk/link_filter_gtk.h"
#include "platform/ui/gtk/native_menu_gtk.h"
#include "platform/ui/gtk/start_trace_gtk.h"
#include "platform/ui/gtk/window_readings_gtk.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/web_window.h"

namespace orivane::platform::ui {
namespace {

// The Referer a request carries; "" when none.
std::string referrer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return value ? value : "";
}

// Whether the webview would save this response rather than show it.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return value != nullptr && is_attachment_disposition(value);
}

gboolean cancel_download(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;
}

}  // namespace

struct WebWindow::Impl {
  WindowSettings settings;
  WindowHandlers handlers;
  GtkWidget* window = nullptr;  // owned by GTK until destroyed
  GWeakRef view_ref;            // the webview, empty once the window is gone
  bool page_loaded = false;
  // A document has been committed in the view (the status page, unless the studio came first).
  bool page_committed = false;
  // The link policy's filter is in the view, or could not be compiled: http(s) may load now.
  bool filter_settled = false;
  // The service workers of earlier runs have been removed (or the attempt has failed).
  bool workers_cleared = false;
  // show_status_page() loads the status page: scripts wait for that load, not for the end of
  // the one it interrupted.
  bool returning_to_status_page = false;
  // The address navigate() was given, waiting for the filter or for the status page's commit.
  std::optional<std::string> pending_navigation;
  // navigate() has sent the window away from the status page.
  bool left_status_page = false;
  // Lets callbacks that can outlive the window (the filter's installation) see that it is gone.
  std::shared_ptr<bool> life = std::make_shared<bool>(true);
  // The last outside address a redirect led to since the main frame's load started. Sub-frame
  // redirects land here too, but a page can hand any http(s) address to the browser anyway
  // (window.open), so a mix-up would give it nothing new.
  std::string outside_redirect_hop;
  std::deque<std::string> waiting_scripts;
  // The documents the main frame has committed: a reply belongs to the document that made the
  // call, and one the page has left meanwhile gets nothing.
  DocumentCount documents;
  // A load of the main frame failed before it committed: the next document committed is the
  // webview's error page in its place.
  bool error_page_next = false;
  // Where the window last stood while neither maximised, full screen, tiled nor minimised.
  std::optional<DesktopRect> normal_place;
  // Addresses of attachment responses that the download policy accepted in the response
  // decision, whose downloads are about to start.
  std::vector<std::string> accepted_downloads;

  Impl() { g_weak_ref_init(&view_ref, nullptr); }
  ~Impl() { g_weak_ref_clear(&view_ref); }

  GObjectPtr<WebKitWebView> view() const {
    return GObjectPtr<WebKitWebView>(
        static_cast<WebKitWebView*>(g_weak_ref_get(const_cast<GWeakRef*>(&view_ref))));
  }

  void evaluate_now(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  const std::string& status_page_url() const { return settings.page_url; }

  // The link policy's verdict on a navigation to `url`.
  NavigationVerdict verdict(const std::string& url, NavigationTarget target, bool redirect = false,
                            bool user_gesture = false) const {
    return handlers.decide_navigation(url, NavigationRequest{target, redirect, user_gesture});
  }

  // Sends the window to the pending address once nothing stands in the way: http(s) loads wait
  // for the link filter. Before the status page has been committed the address simply takes its
  // place, so the web process never builds the status page when the backend is quicker than the
  // web process; afterwards the status page replaces itself, so that it leaves no history entry
  // for the studio to go back to.
  void go_to_pending_navigation() {
    if (!pending_navigation || !filter_settled || !workers_cleared) return;
    const std::string url = std::exchange(pending_navigation, std::nullopt).value();
    auto view = this->view();
    if (!view || window == nullptr) return;
    left_status_page = true;
    if (!page_committed || !g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) {
      mark_start_step("studio-load", "in place of the status page");
      webkit_web_view_load_uri(view.get(), url.c_str());
      return;
    }
    // The address travels as an argument, never as script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "url", "s", url.c_str());
    static constexpr char kReplace[] = "location.replace(url)";
    mark_start_step("studio-load", "replacing the status page");
    webkit_web_view_call_async_javascript_function(
        view.get(), kReplace, static_cast<gssize>(sizeof kReplace - 1),
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // --- signal handlers ---

  static void serve_embedded(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GCharPtr uri(g_strdup(webkit_uri_scheme_request_get_uri(request)));
    if (!is_address_of(uri.get(), self->settings.page_url)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string_view html = self->settings.page_html;
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
        html.data(), static_cast<gssize>(html.size()), nullptr));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(html.size()),
                                     "text/html; charset=utf-8");
  }

  // The webview does not say which frame a navigation action is for, so it is asked as a frame's,
  // the most any frame may load. The top frame's own verdict is applied where the frame is known:
  // the content filter installed in `create` stops the top-frame http(s) loads that the policy
  // sends to the browser before they are sent, and load_failed hands them over; the main-frame
  // response decision stops the rest, and stays as a second line for when the filter could not
  // be installed.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The studio took the status page's place; should the status page have been committed
        // just before (the web process and the shell race there), history must not lead back
        // to a page that waits for a start that is over.
        if (self->left_status_page &&
            webkit_navigation_action_get_navigation_type(action) ==
                WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
            url == self->status_page_url()) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // A blocked redirect hop fails under the address that started the chain; this is how
        // the hop's own address is known then.
        const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
        const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
        if (redirect && self->verdict(url, NavigationTarget::kTopFrame, true, gesture) ==
                            NavigationVerdict::kOpenInBrowser)
          self->outside_redirect_hop = url;
        // A link that downloads a blob: address passes here too, and becomes a download, which
        // the download policy decides on.
        if (self->verdict(url, NavigationTarget::kFrame, redirect, gesture) ==
            NavigationVerdict::kLoad) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        if (self->verdict(url, NavigationTarget::kNewWindow, false,
                          webkit_navigation_action_is_user_gesture(action) != FALSE) ==
            NavigationVerdict::kOpenInBrowser)
          self->handlers.open_externally(url);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
        std::string url = webkit_uri_request_get_uri(request);
        const bool main_frame =
            webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
        if (main_frame) {
          const NavigationVerdict top = self->verdict(url, NavigationTarget::kTopFrame);
          if (top != NavigationVerdict::kLoad) {
            webkit_policy_decision_ignore(decision);
            if (top == NavigationVerdict::kOpenInBrowser) self->handlers.open_externally(url);
            return TRUE;
          }
        }
        if (is_attachment(webkit_response_policy_decision_get_response(response_decision))) {
          // Only here is it known whether a navigation that turns into a download runs in the
          // top frame or inside a frame.
          DownloadRequest download{
              main_frame ? DownloadStart::kTopFrameResponse : DownloadStart::kSubFrameResponse, url,
              referrer_of(request)};
          if (!self->handlers.accept_download(download)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
          }
          self->accepted_downloads.push_back(url);
          webkit_policy_decision_download(decision);
          return TRUE;
        }
        if (main_frame) return FALSE;
        // Inside a frame, what cannot be shown is dropped, never saved.
        if (webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // The failures after which the webview shows no error page of its own: a load that another
  // one replaced, one interrupted by a policy decision, one a plug-in takes over.
  static bool shows_no_error_page(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  }

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string url = failing_uri != nullptr ? failing_uri : "";
    if (blocked_by_link_filter(error)) {
      // The window stays on its page (no error page). An internal address here started a chain
      // whose outside hop was blocked: the user asked for that outside address.
      std::string outside =
          self->verdict(url, NavigationTarget::kTopFrame) == NavigationVerdict::kLoad
              ? std::exchange(self->outside_redirect_hop, std::string())
              : url;
      if (!outside.empty()) self->handlers.open_externally(outside);
      return TRUE;
    }
    const NavigationVerdict top = self->verdict(url, NavigationTarget::kTopFrame);
    if (top == NavigationVerdict::kLoad) {
      // The webview shows its error page in the page's place, under the failing address; but
      // after a load that another replaced (the studio taking the place of a status page still
      // loading) the next document is the real one.
      if (event == WEBKIT_LOAD_STARTED && !shows_no_error_page(error))
        self->error_page_next = true;
      return FALSE;
    }
    // A load stopped by the response policy above has been handed over already.
    if (error != nullptr &&
        (error->domain == WEBKIT_POLICY_ERROR ||
         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)))
      return TRUE;
    if (top == NavigationVerdict::kOpenInBrowser) self->handlers.open_externally(url);
    return TRUE;
  }

  static gboolean load_failed_tls(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string url = failing_uri != nullptr ? failing_uri : "";
    const NavigationVerdict top = self->verdict(url, NavigationTarget::kTopFrame);
    if (top == NavigationVerdict::kLoad) {
      self->error_page_next = true;
      return FALSE;
    }
    if (top == NavigationVerdict::kOpenInBrowser) self->handlers.open_externally(url);
    return TRUE;
  }

  static GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (self->verdict(url, NavigationTarget::kNewWindow, false,
                      webkit_navigation_action_is_user_gesture(action) != FALSE) ==
        NavigationVerdict::kOpenInBrowser)
      self->handlers.open_externally(url);
    return nullptr;  // never a second window
  }

  // Every download of the web context passes here, however it started. Unless the policy
  // accepts it, it is cancelled before anything is written; an accepted one is written only
  // where the user chooses.
  static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const std::string url = request ? webkit_uri_request_get_uri(request) : "";
    auto view = self->view();
    const bool ours = view && webkit_download_get_web_view(download) == view.get();
    bool accepted = ours && std::find(self->accepted_downloads.begin(),
                                      self->accepted_downloads.end(),
                                      url) != self->accepted_downloads.end();
    // One decision serves one download; a stale one never serves a later download.
    self->accepted_downloads.clear();
    if (ours && !accepted)
      accepted = self->handlers.accept_download({DownloadStart::kLink, url, referrer_of(request)});
    if (!accepted) {
      // Without a destination the webview would pick the user's download folder itself.
      g_signal_connect(download, "decide-destination", G_CALLBACK(&cancel_download), nullptr);
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::decide_destination), self);
  }

  static gboolean decide_destination(WebKitDownload* download, gchar* suggested_name,
                                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_object_ref(download);
    self->handlers.choose_download_path(
        suggested_name != nullptr ? suggested_name : "",
        [download](std::optional<DownloadTarget> target) {
          // This version of the webview takes the destination as a file URI.
          GCharPtr uri(target ? g_filename_to_uri(target->path.c_str(), nullptr, nullptr)
                              : nullptr);
          if (uri) {
            webkit_download_set_allow_overwrite(download, target->replace_existing);
            webkit_download_set_destination(download, uri.get());
          } else {
            webkit_download_cancel(download);
          }
          g_object_unref(download);
        });
    return TRUE;  // decided later, when the user has answered
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    mark_start_step(event == WEBKIT_LOAD_STARTED     ? "load-started"
                    : event == WEBKIT_LOAD_COMMITTED ? "load-committed"
                    : event == WEBKIT_LOAD_FINISHED  ? "load-finished"
                                                     : "load-redirected",
                    webkit_web_view_get_uri(view));
    if (event == WEBKIT_LOAD_STARTED) self->outside_redirect_hop.clear();
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->documents.new_document();
      const char* uri = webkit_web_view_get_uri(view);
      // The webview's own error page for a load that failed carries the failing address.
      const bool error_page = std::exchange(self->error_page_next, false);
      if (self->handlers.on_new_document)
        self->handlers.on_new_document(error_page || uri == nullptr ? std::string() : uri);
    }
    if (event == WEBKIT_LOAD_COMMITTED && !self->page_committed) {
      self->page_committed = true;
      self->go_to_pending_navigation();
    }
    if (event != WEBKIT_LOAD_FINISHED || self->page_loaded) return;
    if (self->returning_to_status_page) {
      const char* uri = webkit_web_view_get_uri(view);
      if (uri == nullptr || uri != self->status_page_url()) return;
      self->returning_to_status_page = false;
    }
    self->page_loaded = true;
    while (!self->waiting_scripts.empty()) {
      self->evaluate_now(view, self->waiting_scripts.front());
      self->waiting_scripts.pop_front();
    }
  }

  // Zoom keys are off in this window: the page stays at 100 % whatever a key or Ctrl+scroll
  // would do, while the page itself still receives those keys.
  static void keep_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }
  // The text member `name` of the relay's message; empty when it has none.
  static std::string relay_member(JSCValue* message, const char* name) {
    if (!jsc_value_is_object(message)) return {};
    GObjectPtr<JSCValue> member(jsc_value_object_get_property(message, name));
    if (!member || !jsc_value_is_string(member.get())) return {};
    GCharPtr text(jsc_value_to_string(member.get()));
    return text ? text.get() : "";
  }

  static gboolean page_call(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // What the relay read in its isolated world, where the page's scripts cannot reach.
    PageCallSender sender;
    sender.security_origin = relay_member(message, "origin");
    sender.document_url = relay_member(message, "url");
    if (jsc_value_is_object(message)) {
      GObjectPtr<JSCValue> frame(jsc_value_object_get_property(message, "frame"));
      sender.from_frame = frame && jsc_value_to_boolean(frame.get());
    }
    // A relay that could not read an origin gives "" and is then taken for one whose origin is
    // unknown, never for the page's.
    if (sender.security_origin.empty()) sender.from_frame = true;
    auto view = self->view();
    std::string window_url =
        view && webkit_web_view_get_uri(view.get()) ? webkit_web_view_get_uri(view.get()) : "";
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    std::weak_ptr<bool> window_alive = self->life;
    auto document = self->documents.ticket();
    auto answer = [window_alive, document, reply, context](std::string reply_text) {
      post_to_main([window_alive, document, reply, context, reply_text = std::move(reply_text)] {
        // A folder path chosen for the studio is no business of a page that replaced it; the
        // call's promise dies with its document.
        if (window_alive.lock() && document.still_shown()) {
          GObjectPtr<JSCValue> value(jsc_value_new_string(context, reply_text.c_str()));
          webkit_script_message_reply_return_value(reply, value.get());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    };
    self->handlers.on_page_call(sender, relay_member(message, "call"), window_url,
                                std::move(answer));
    return TRUE;
  }

  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only this program could ask the webview to end the process, and it never does.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->window == nullptr) return;
    if (self->handlers.on_web_process_ended) self->handlers.on_web_process_ended();
  }

  static bool in_normal_state(GtkWidget* window) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (surface == nullptr) return false;
    constexpr int kNotNormal = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                               GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_TILED |
                               GDK_WINDOW_STATE_WITHDRAWN;
    return (gdk_window_get_state(surface) & kNotNormal) == 0;
  }

  void note_normal_place() {
    if (window == nullptr || !gtk_widget_get_mapped(window) || !in_normal_state(window)) return;
    DesktopRect place;
    gtk_window_get_position(GTK_WINDOW(window), &place.x, &place.y);
    gtk_window_get_size(GTK_WINDOW(window), &place.width, &place.height);
    normal_place = place;
  }

  // The window manager tells the new maximised state before it resizes the window, so a size
  // seen here in the normal state is the normal size.
  static gboolean configured(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->note_normal_place();
    return FALSE;
  }

  static gboolean closing(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->note_normal_place();
    if (self->handlers.on_close)
      self->handlers.on_close(
          WindowGeometry{self->normal_place, gtk_window_is_maximized(GTK_WINDOW(window)) != FALSE});
    return FALSE;  // the window closes
  }

  static void destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->waiting_scripts.clear();
    self->pending_navigation.reset();
    quit_event_loop();
  }
};

Result<std::unique_ptr<WebWindow>> WebWindow::create(WindowSettings settings,
                                                     WindowHandlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->handlers = std::move(handlers);
  Impl* self = impl.get();
  const WindowSettings& s = self->settings;

  mark_start_step("window-create");
  // The link policy's filter first: WebKit compiles it on a thread of its own while the context
  // and the view are made here, and every http(s) address waits for it (navigate).
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  install_link_filter(content.get(), s.storage_dir / "content-filters",
                      top_frame_filter_rules(s.top_frame_web_hosts),
                      [self, life = std::weak_ptr<bool>(self->life)] {
                        if (life.expired()) return;
                        mark_start_step("filter-settled");
                        self->filter_settled = true;
                        self->go_to_pending_navigation();
                      });
  const std::string data_dir = (s.storage_dir / "data").string();
  const std::string cache_dir = (s.storage_dir / "cache").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  const std::string cookies = (s.storage_dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_web_context_register_uri_scheme(context.get(), s.embedded_scheme.c_str(),
                                         &Impl::serve_embedded, self, nullptr);
  g_signal_connect(context.get(), "download-started", G_CALLBACK(&Impl::download_started), self);

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content.get(), kBridgeHandler, kBridgeWorld))
    return Error{"the command bridge could not be registered"};
  g_signal_connect(content.get(), "script-message-with-reply-received::orivane",
                   G_CALLBACK(&Impl::page_call), self);
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), relay);
  webkit_user_script_unref(relay);
  const std::string page_bridge_script = page_bridge_over(s.page_bridge, kPageTransport);
  WebKitUserScript* page_bridge =
      webkit_user_script_new(page_bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), page_bridge);
  webkit_user_script_unref(page_bridge);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), nullptr));
  if (view == nullptr) return Error{"the webview could not be created"};
  g_weak_ref_set(&self->view_ref, view);
  WebKitSettings* web_settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_javascript(web_settings, TRUE);
  // window.open is never a second window here but the user's browser (the new-window decision
  // below); without this the webview drops every call made outside a user gesture, such as one
  // after an await or from a timer, before that decision is asked for.
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, TRUE);
  // The inspector exists only in a build configured with developer tools.
  webkit_settings_set_enable_developer_extras(web_settings, s.developer_tools ? TRUE : FALSE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::decide_policy), self);
  g_signal_connect(view, "create", G_CALLBACK(&Impl::create_web_view), self);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::load_changed), self);
  g_signal_connect(view, "load-failed", G_CALLBACK(&Impl::load_failed), self);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(&Impl::load_failed_tls), self);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(&Impl::keep_zoom), self);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::web_process_terminated),
                   self);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window = window;
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  // The minimum is the page's area's, so it is asked of the view: the window's own minimum then
  // grows by a menu bar's height, and by nothing else.
  gtk_widget_set_size_request(view, s.min_width, s.min_height);
  if (s.normal_place) {
    self->normal_place = s.normal_place;
    gtk_window_set_default_size(GTK_WINDOW(window), s.normal_place->width,
                                s.normal_place->height);
    gtk_window_move(GTK_WINDOW(window), s.normal_place->x, s.normal_place->y);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
    if (s.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (!s.icon_png.empty()) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(s.icon_png.data()),
                                s.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get()))
        gtk_window_set_icon(GTK_WINDOW(window), icon);
    }
  }
  // The webview fills a vertical box, where the page's menu bar goes above it.
  GtkWidget* content_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(content_box), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), content_box);
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::destroyed), self);
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::configured), self);
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::closing), self);
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(window));

  // A service worker that a page on the studio's address registered in an earlier run (the
  // backend's port is often the same again) would otherwise answer the studio's navigation
  // before the backend does. Only the registrations go: the studio's local storage stays.
  // The webview keeps them in a folder of their own under its data folder, made with the first
  // registration. Without that folder there is nothing to clear, and the studio does not wait:
  // clearing goes through the webview's network process, which can answer seconds later.
  struct Clearing {
    Impl* self;
    std::weak_ptr<bool> life;
  };
  const std::string workers_dir = (s.storage_dir / "data" / "serviceworkers").string();
  self->workers_cleared = !g_file_test(workers_dir.c_str(), G_FILE_TEST_EXISTS);
  if (self->workers_cleared) mark_start_step("workers-cleared", "no registrations kept");
  if (!self->workers_cleared)
    webkit_website_data_manager_clear(
        data_manager.get(), WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, 0, nullptr,
        [](GObject* manager, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(data));
          // A failure leaves no other way to keep the old workers out: the studio loads anyway.
          (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                         result, nullptr);
          if (clearing->life.expired()) return;
          mark_start_step("workers-cleared");
          clearing->self->workers_cleared = true;
          clearing->self->go_to_pending_navigation();
        },
        new Clearing{self, self->life});
  // The status page loads at once: it is served from the executable and sends the window nowhere.
  mark_start_step("status-page-load");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), self->status_page_url().c_str());
  if (s.visible) gtk_widget_show_all(window);
  return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

std::vector<DesktopRect> monitor_work_areas() {
  std::vector<DesktopRect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return areas;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    areas.push_back(DesktopRect{area.x, area.y, area.width, area.height});
  }
  return areas;
}

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebWindow::~WebWindow() {
  if (impl_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
}

const std::string& WebWindow::label() const { return impl_->settings.label; }

void WebWindow::evaluate_script(std::string script) {
  Impl* self = impl_.get();
  // The window object lives as long as the process (main.cc never destroys it); the view is
  // reached through its weak reference, so a script for a closed window does nothing.
  post_to_main([self, script = std::move(script)]() mutable {
    auto view = self->view();
    if (!view || self->window == nullptr) return;
    if (!self->page_loaded) {
      self->waiting_scripts.push_back(std::move(script));
      return;
    }
    self->evaluate_now(view.get(), script);
  });
}

void WebWindow::navigate(std::string url) {
  Impl* self = impl_.get();
  mark_start_step("navigate-posted");
  post_to_main([self, url = std::move(url)]() mutable {
    mark_start_step("navigate-runs");
    if (self->window == nullptr) return;
    self->pending_navigation = std::move(url);
    self->go_to_pending_navigation();
  });
}

void WebWindow::show_status_page() {
  Impl* self = impl_.get();
  post_to_main([self] {
    auto view = self->view();
    if (!view || self->window == nullptr) return;
    self->pending_navigation.reset();
    self->page_loaded = false;
    self->returning_to_status_page = true;
    webkit_web_view_load_uri(view.get(), self->status_page_url().c_str());
  });
}

void WebWindow::reload() {
  Impl* self = impl_.get();
  post_to_main([self] {
    auto view = self->view();
    if (!view || self->window == nullptr) return;
    webkit_web_view_reload(view.get());
  });
}

void WebWindow::evaluate_for_text(const std::string& script,
                                  std::function<void(std::string)> done) {
  auto view = impl_->view();
  if (!view) {
    done("");
    return;
  }
  auto* callback = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> done(
            static_cast<std::function<void(std::string)>*>(data));
        GError* error = nullptr;
        GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        if (error != nullptr) {
          g_error_free(error);
          (*done)("");
          return;
        }
        GCharPtr text(value ? jsc_value_to_string(value.get()) : nullptr);
        (*done)(text ? text.get() : "");
      },
      callback);
}

void WebWindow::bring_forward() {
  GtkWidget* window = impl_->window;
  if (window == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
}

void WebWindow::request_close() {
  if (impl_->window != nullptr) gtk_window_close(GTK_WINDOW(impl_->window));
}

bool WebWindow::alive() const { return impl_->window != nullptr; }

WindowReadings WebWindow::read() const {
  if (impl_->window == nullptr) return WindowReadings{};
  auto view = impl_->view();
  return read_gtk_window(impl_->window, view ? GTK_WIDGET(view.get()) : nullptr);
}

void WebWindow::toggle_maximize() {
  GtkWidget* window = impl_->window;
  if (window == nullptr) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window)))
    gtk_window_unmaximize(GTK_WINDOW(window));
  else
    gtk_window_maximize(GTK_WINDOW(window));
}

bool WebWindow::toggle_developer_tools() {
  auto view = impl_->view();
  if (!view || impl_->window == nullptr || !impl_->settings.developer_tools) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view.get());
  // The inspector's own view exists only while it is open.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return true;
}

std::unique_ptr<NativeMenu> WebWindow::make_menu(MenuChoiceHandler on_choice) {
  auto view = impl_->view();
  if (!view || impl_->window == nullptr) return nullptr;
  return make_gtk_menu(impl_->window, GTK_WIDGET(view.get()), std::move(on_choice));
}

}  // namespace orivane::platform::ui
