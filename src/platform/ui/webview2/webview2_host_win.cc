#include "platform/ui/webview2/webview2_host_win.h"

#include <shlwapi.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/ui/webview2/co_string_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

std::string dump(const nlohmann::json& value) {
  // Replace, not throw, on text that is not UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The page bridge's transport: WebView2's own channel, which names the sending document to the
// host (WebView2 has no isolated script world; what makes a call trustworthy is native).
constexpr char kPageTransport[] = R"JS((() => {
  const webview = window.chrome && window.chrome.webview;
  return {
    post: (message) => webview.postMessage(message),
    listen: (receive) => webview.addEventListener('message', (event) => receive(event.data)),
  };
})())JS";

std::string message_source(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return {};
  return take_co_string(source);
}

std::string message_json(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json))) return {};
  return take_co_string(json);
}

// Anything at all at `path`, a link whose target is gone included.
bool path_is_taken(const Path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
         ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

// ClearBrowsingData's completion handler.
class ClearedCallback final : public ComObject<ICoreWebView2ClearBrowsingDataCompletedHandler> {
 public:
  explicit ClearedCallback(std::function<void()> done)
      : ComObject(IID_ICoreWebView2ClearBrowsingDataCompletedHandler), done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT) override {
    if (done_) std::exchange(done_, nullptr)();
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

}  // namespace

void clear_service_workers(ICoreWebView2* view, std::function<void()> done) {
  ComPtr<ICoreWebView2_13> view13;
  ComPtr<ICoreWebView2Profile> profile;
  if (view == nullptr ||
      FAILED(view->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(view13.put()))) ||
      !view13 || FAILED(view13->get_Profile(profile.put())) || !profile) {
    done();
    return;
  }
  auto profile2 = profile.query<ICoreWebView2Profile2>(IID_ICoreWebView2Profile2);
  if (!profile2) {
    done();
    return;
  }
  auto callback = ComPtr<ClearedCallback>::adopt(new ClearedCallback(done));
  if (FAILED(profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS,
                                         callback.get())))
    done();
}

WebView2Host::WebView2Host(WindowSettings settings, WindowHandlers handlers, HostLoop loop)
    : settings_(std::move(settings)),
      handlers_(std::move(handlers)),
      loop_(std::move(loop)),
      life_(std::make_shared<Life>(Life{this})) {}

WebView2Host::~WebView2Host() {
  close();
  life_->host = nullptr;
}

std::string WebView2Host::page_url() const { return settings_.page_url; }

Result<void> WebView2Host::attach(ICoreWebView2Environment* environment,
                                  ICoreWebView2Controller* controller) {
  environment_ = ComPtr<ICoreWebView2Environment>::retain(environment);
  controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
  if (!controller_ || FAILED(controller_->get_CoreWebView2(view_.put())) || !view_)
    return Error{"the webview gave no view"};

  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings)
    return Error{"the webview's settings are unavailable"};
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  // Zoom keys and Ctrl+wheel reach the page but never change its scale.
  settings->put_IsZoomControlEnabled(FALSE);
  // The inspector exists only in a build configured with developer tools.
  settings->put_AreDevToolsEnabled(settings_.developer_tools ? TRUE : FALSE);
  if (auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
    settings4->put_IsGeneralAutofillEnabled(TRUE);
  // Files dropped onto the window reach the page as ordinary drag-and-drop events; what the page
  // does not take would become a file: navigation, which the link policy drops.
  if (auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
    controller4->put_AllowExternalDrop(TRUE);

  auto life = life_;
  view_->add_NavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [life](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return life->host ? life->host->on_navigation_starting(args, true) : S_OK;
          })
          .get(),
      &navigation_token_);
  view_->add_FrameNavigationStarting(
      make_callback<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [life](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return life->host ? life->host->on_navigation_starting(args, false) : S_OK;
          })
          .get(),
      &frame_navigation_token_);
  view_->add_NewWindowRequested(
      make_callback<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [life](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return life->host ? life->host->on_new_window(args) : S_OK;
          })
          .get(),
      &new_window_token_);
  view_->add_NavigationCompleted(
      make_callback<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [life](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            return life->host ? life->host->on_navigation_completed() : S_OK;
          })
          .get(),
      &completed_token_);
  view_->add_ContentLoading(
      make_callback<ICoreWebView2ContentLoadingEventHandler>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [life](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
            return life->host ? life->host->on_content_loading(args) : S_OK;
          })
          .get(),
      &content_loading_token_);
  view_->add_WebMessageReceived(
      make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [life](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return life->host ? life->host->on_web_message(args) : S_OK;
          })
          .get(),
      &message_token_);
  view_->add_WebResourceRequested(
      make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [life](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return life->host ? life->host->on_resource_requested(args) : S_OK;
          })
          .get(),
      &resource_token_);
  // Every address beside the status page's own, which on_resource_requested answers with 404.
  const std::string& page = settings_.page_url;
  const std::wstring filter = wide(page.substr(0, page.rfind('/') + 1) + "*");
  if (FAILED(view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
    return Error{"the status page could not be served"};

  view_->add_ProcessFailed(
      make_callback<ICoreWebView2ProcessFailedEventHandler>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [life](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return life->host ? life->host->on_process_failed(args) : S_OK;
          })
          .get(),
      &process_failed_token_);
  // A service worker that a page on the studio's address registered in an earlier run (the
  // backend's port is often the same again) would answer the studio's navigation before the
  // backend does: the registrations go before the studio loads, and nothing else of the storage.
  std::function<void(ICoreWebView2*, std::function<void()>)> clear = loop_.clear_service_workers;
  if (!clear) clear = &webview2::clear_service_workers;
  clear(view_.get(), [life] {
    if (life->host == nullptr) return;
    life->host->workers_cleared_ = true;
    if (auto url = std::exchange(life->host->pending_navigation_, std::nullopt))
      life->host->navigate(*url);
  });

  // Frames and downloads came with a later interface of the view; an older runtime has neither
  // event, and then sends no frame messages either.
  view4_ = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (view4_) {
    view4_->add_FrameCreated(make_callback<ICoreWebView2FrameCreatedEventHandler>(
                                 IID_ICoreWebView2FrameCreatedEventHandler,
                                 [life](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                                   return life->host ? life->host->on_frame_created(args) : S_OK;
                                 })
                                 .get(),
                             &frame_created_token_);
    view4_->add_DownloadStarting(
        make_callback<ICoreWebView2DownloadStartingEventHandler>(
            IID_ICoreWebView2DownloadStartingEventHandler,
            [life](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              return life->host ? life->host->on_download_starting(args) : S_OK;
            })
            .get(),
        &download_token_);
  }

  // The bridge is in place before the first document is created: the status page's pick button
  // needs it.
  const std::wstring bridge = wide(page_bridge_over(settings_.page_bridge, kPageTransport));
  HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
      bridge.c_str(),
      make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
          [life](HRESULT, LPCWSTR) {
            if (life->host == nullptr || life->host->closed_) return S_OK;
            life->host->view_->Navigate(wide(life->host->page_url()).c_str());
            return S_OK;
          })
          .get());
  if (FAILED(added)) return Error{"the command bridge could not be injected"};
  return {};
}

HRESULT WebView2Host::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                                             bool top_frame) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  const std::string url = take_co_string(uri);
  BOOL redirect = FALSE, gesture = FALSE;
  if (FAILED(args->get_IsRedirected(&redirect))) redirect = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  // Redirect hops come through here as well, each with its own address.
  const NavigationVerdict verdict = handlers_.decide_navigation(
      url, NavigationRequest{top_frame ? NavigationTarget::kTopFrame : NavigationTarget::kFrame,
                             redirect != FALSE, gesture != FALSE});
  if (verdict != NavigationVerdict::kLoad) {
    args->put_Cancel(TRUE);
    if (verdict == NavigationVerdict::kOpenInBrowser) handlers_.open_externally(url);
    return S_OK;
  }
  if (top_frame) {
    top_frame_navigation_ = url;
    top_frame_referrer_.clear();
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    LPWSTR referrer = nullptr;
    if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers &&
        SUCCEEDED(headers->GetHeader(L"Referer", &referrer)))
      top_frame_referrer_ = take_co_string(referrer);
    return S_OK;
  }
  frame_navigations_.remember(url);
  return S_OK;
}

HRESULT WebView2Host::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  std::string url;
  if (SUCCEEDED(args->get_Uri(&uri))) url = take_co_string(uri);
  BOOL gesture = FALSE;
  if (FAILED(args->get_IsUserInitiated(&gesture))) gesture = FALSE;
  // Handled with no new view: never a second window, whatever the address.
  args->put_Handled(TRUE);
  if (handlers_.decide_navigation(
          url, NavigationRequest{NavigationTarget::kNewWindow, false, gesture != FALSE}) ==
      NavigationVerdict::kOpenInBrowser)
    handlers_.open_externally(url);
  return S_OK;
}

HRESULT WebView2Host::on_navigation_completed() {
  if (page_loaded_) return S_OK;
  if (returning_to_status_page_) {
    // The end of a load that the return to the status page interrupted counts for nothing.
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source)) || take_co_string(source) != page_url()) return S_OK;
    returning_to_status_page_ = false;
  }
  page_loaded_ = true;
  while (!waiting_scripts_.empty() && !closed_) {
    std::string script = std::move(waiting_scripts_.front());
    waiting_scripts_.pop_front();
    execute(script);
  }
  return S_OK;
}

// A new top-level document (not a change of fragment or history entry, nor a download).
HRESULT WebView2Host::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
  documents_.new_document();
  // The frames of the document before went with it.
  frame_navigations_.new_document();
  BOOL error_page = FALSE;
  if (args != nullptr && FAILED(args->get_IsErrorPage(&error_page))) error_page = FALSE;
  LPWSTR source = nullptr;
  std::string url;
  if (!error_page && view_ && SUCCEEDED(view_->get_Source(&source))) url = take_co_string(source);
  if (handlers_.on_new_document) handlers_.on_new_document(url);
  return S_OK;
}

HRESULT WebView2Host::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Source names the top-level document that sent the message, as the webview knows it; the
  // core reads the message and decides from that address.
  const std::string source = message_source(args);
  if (source.empty()) return S_OK;
  auto life = life_;
  auto post = loop_.post_to_ui;
  auto document = documents_.ticket();
  handlers_.on_page_call(PageCallSender{source, {}, /*from_frame=*/false}, message_json(args),
                         source, [life, post, document](std::string reply) {
                           if (reply.empty()) return;
                           post([life, document, reply = std::move(reply)] {
                             if (life->host != nullptr) life->host->post_reply(document, reply);
                           });
                         });
  return S_OK;
}

HRESULT WebView2Host::on_frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
  ComPtr<ICoreWebView2Frame> frame;
  if (FAILED(args->get_Frame(frame.put())) || !frame) return S_OK;
  auto frame2 = frame.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
  if (!frame2) return S_OK;
  // The frame's documents, as documents_ are the top-level ones: a reply goes only to the
  // document that asked.
  auto frame_documents = std::make_shared<DocumentCount>();
  EventRegistrationToken token{};
  frame2->add_ContentLoading(
      make_callback<ICoreWebView2FrameContentLoadingEventHandler>(
          IID_ICoreWebView2FrameContentLoadingEventHandler,
          [frame_documents](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) {
            frame_documents->new_document();
            return S_OK;
          })
          .get(),
      &token);
  // A frame's call goes to the core like the top document's, with the frame's own address as the
  // webview names it. WebView2 does not tell a frame's origin, which its address does not give (a
  // sandboxed frame of the studio's address has an opaque one): the core refuses what it cannot
  // place.
  auto life = life_;
  frame2->add_WebMessageReceived(
      make_callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
          [life, frame_documents](ICoreWebView2Frame* sender,
                                  ICoreWebView2WebMessageReceivedEventArgs* message) {
            WebView2Host* host = life->host;
            if (host == nullptr || host->closed_ || sender == nullptr) return S_OK;
            const std::string source = message_source(message);
            if (source.empty()) return S_OK;
            auto target = ComPtr<ICoreWebView2Frame>::retain(sender).query<ICoreWebView2Frame2>(
                IID_ICoreWebView2Frame2);
            if (!target) return S_OK;
            LPWSTR top = nullptr;
            const std::string window_url =
                SUCCEEDED(host->view_->get_Source(&top)) ? take_co_string(top) : std::string();
            auto post = host->loop_.post_to_ui;
            auto document = frame_documents->ticket();
            host->handlers_.on_page_call(
                PageCallSender{source, {}, /*from_frame=*/true}, message_json(message), window_url,
                [life, post, target, document](std::string reply) {
                  if (reply.empty()) return;
                  post([life, target, document, reply = std::move(reply)] {
                    if (life->host == nullptr || life->host->closed_ || !document.still_shown())
                      return;
                    target->PostWebMessageAsJson(wide(reply).c_str());
                  });
                });
            return S_OK;
          })
          .get(),
      &token);
  return S_OK;
}

HRESULT WebView2Host::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  const std::string asked = take_co_string(uri);

  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (is_address_of(asked, settings_.page_url)) {
    ComPtr<IStream> content = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(settings_.page_html.data()),
                          static_cast<UINT>(settings_.page_html.size())));
    environment_->CreateWebResourceResponse(
        content.get(), 200, L"OK", L"Content-Type: text/html; charset=utf-8", response.put());
  } else {
    environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
  }
  if (response) args->put_Response(response.get());
  return S_OK;
}

HRESULT WebView2Host::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  std::string url;
  if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) {
    LPWSTR uri = nullptr;
    if (SUCCEEDED(operation->get_Uri(&uri))) url = take_co_string(uri);
  }
  // The webview's own download bar never shows: the policy and the save dialog decide.
  args->put_Handled(TRUE);
  DownloadRequest download{DownloadStart::kLink, url, ""};
  // A frame's navigation is looked at first: when the top frame shows the same address, the
  // stricter answer is the right one. A page whose frames went past what the record keeps has
  // every download counted as a frame's.
  if (!url.empty() && frame_navigations_.counts_as_frames(url)) {
    download.start = DownloadStart::kSubFrameResponse;
  } else if (!url.empty() && url == top_frame_navigation_) {
    download.start = DownloadStart::kTopFrameResponse;
    download.referrer = top_frame_referrer_;
  } else {
    // A link's download: WebView2 gives no request headers for it. The webview honours the
    // download attribute only for an address of the link's own origin (a frame of another
    // origin navigates itself instead, and lands above), so the top document is the page the
    // link was in as far as the policy needs it.
    LPWSTR source = nullptr;
    if (SUCCEEDED(view_->get_Source(&source))) download.referrer = take_co_string(source);
  }
  if (url.empty() || !handlers_.accept_download || !handlers_.accept_download(download) ||
      !handlers_.choose_download_path) {
    args->put_Cancel(TRUE);
    return S_OK;
  }

  // The runtime proposes a path in the user's download folder; only its name is a suggestion.
  std::string suggested_name;
  LPWSTR proposed = nullptr;
  if (SUCCEEDED(args->get_ResultFilePath(&proposed)) && proposed != nullptr) {
    suggested_name = narrow(Path(proposed).filename().wstring());
    CoTaskMemFree(proposed);
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::retain(args);
  handlers_.choose_download_path(
      suggested_name, [held, deferral](std::optional<DownloadTarget> target) {
        // Nothing is written anywhere but where the user chose. WebView2 replaces a file at the
        // result path without asking, so a name made safe after the dialog (one the user was
        // never asked about) must not land on an existing file.
        if (target && (target->replace_existing || !path_is_taken(target->path)))
          held->put_ResultFilePath(target->path.wstring().c_str());
        else
          held->put_Cancel(TRUE);
        deferral->Complete();
      });
  return S_OK;
}

HRESULT WebView2Host::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // Only the top-level page's own process takes the studio with it. A frame's process, the GPU
  // process and the helpers come back by themselves or leave the page standing.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && !closed_ &&
      handlers_.on_web_process_ended)
    handlers_.on_web_process_ended();
  return S_OK;
}

void WebView2Host::post_reply(const DocumentCount::Ticket& document,
                              const std::string& reply_text) {
  // A folder path chosen for the studio is no business of the page that replaced it.
  if (closed_ || !view_ || !document.still_shown()) return;
  view_->PostWebMessageAsJson(wide(reply_text).c_str());
}

void WebView2Host::execute(const std::string& script) {
  view_->ExecuteScript(
      wide(script).c_str(),
      make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; })
          .get());
}

void WebView2Host::evaluate_script(std::string script) {
  if (closed_ || !view_) return;
  if (!page_loaded_) {
    waiting_scripts_.push_back(std::move(script));
    return;
  }
  execute(script);
}

void WebView2Host::navigate(const std::string& url) {
  if (closed_) return;
  if (!workers_cleared_) {
    pending_navigation_ = url;
    return;
  }
  evaluate_script("window.location.replace(" + dump(url) + ")");
}

void WebView2Host::show_status_page() {
  if (closed_ || !view_) return;
  pending_navigation_.reset();
  page_loaded_ = false;
  returning_to_status_page_ = true;
  view_->Navigate(wide(page_url()).c_str());
}

void WebView2Host::reload() {
  if (!closed_ && view_) view_->Reload();
}

void WebView2Host::evaluate_for_text(const std::string& script,
                                     std::function<void(std::string)> done) {
  if (closed_ || !view_) {
    done("");
    return;
  }
  auto finish = std::make_shared<std::function<void(std::string)>>(std::move(done));
  HRESULT started = view_->ExecuteScript(
      wide(script).c_str(),
      make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
          IID_ICoreWebView2ExecuteScriptCompletedHandler,
          [finish](HRESULT result, LPCWSTR json) {
            std::string text;
            if (SUCCEEDED(result) && json != nullptr) {
              auto value = nlohmann::json::parse(narrow(json), nullptr, /*allow_exceptions=*/false);
              text = value.is_string() ? value.get<std::string>() : narrow(json);
            }
            (*finish)(std::move(text));
            return S_OK;
          })
          .get());
  if (FAILED(started)) (*finish)("");
}

bool WebView2Host::open_developer_tools() {
  if (closed_ || !view_ || !settings_.developer_tools) return false;
  return SUCCEEDED(view_->OpenDevToolsWindow());
}

void WebView2Host::set_bounds(RECT bounds) {
  if (!closed_ && controller_) controller_->put_Bounds(bounds);
}

void WebView2Host::close() {
  if (closed_) return;
  closed_ = true;
  waiting_scripts_.clear();
  if (view_) {
    view_->remove_NavigationStarting(navigation_token_);
    view_->remove_FrameNavigationStarting(frame_navigation_token_);
    view_->remove_NewWindowRequested(new_window_token_);
    view_->remove_NavigationCompleted(completed_token_);
    view_->remove_ContentLoading(content_loading_token_);
    view_->remove_WebMessageReceived(message_token_);
    view_->remove_WebResourceRequested(resource_token_);
    view_->remove_ProcessFailed(process_failed_token_);
  }
  if (view4_) {
    view4_->remove_FrameCreated(frame_created_token_);
    view4_->remove_DownloadStarting(download_token_);
  }
  if (controller_) controller_->Close();
  view4_.reset();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

}  // namespace orivane::platform::ui::webview2
