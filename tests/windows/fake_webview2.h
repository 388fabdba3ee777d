// Stand-ins for the WebView2 objects, where the real runtime isn't available: each implements one
// interface (with its parents) and only the calls the window's host makes; every other call
// answers E_NOTIMPL, so a host that starts relying on one shows up as a failing test. Events are
// fired by the test through the handlers the host subscribed.
#pragma once

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/com_ptr_win.h"

namespace orivane::testing::webview2 {

using platform::ui::webview2::ComPtr;
using platform::ui::webview2::narrow;
using platform::ui::webview2::wide;

// IUnknown for a fake that answers to the IIDs it is made with.
template <class Interface>
class Fake : public Interface {
 public:
  // Keeps the IIDs this object answers to besides IUnknown. Subclasses pass every interface in
  // their chain, e.g. FakeSettings passes Settings through Settings4, so a query for any of those
  // versions reaches this object.
  explicit Fake(std::initializer_list<const IID*> iids) : iids_(iids) {}
  // Virtual because Release deletes through this base, and the derived object's strings, vectors
  // and ComPtr members must be destroyed too.
  virtual ~Fake() = default;

  // Matching is a linear search over the IIDs given at construction, and IID_IUnknown is always
  // accepted. On a match, the single pointer `static_cast<Interface*>(this)` serves every listed
  // IID. That works because the WebView2 interfaces form a single inheritance chain, so a newer
  // interface's vtable begins with its parent's. An unlisted IID clears *out and returns
  // E_NOINTERFACE, so a host probing for a version the fake does not list finds it absent.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // A null out pointer is refused before any reference is taken.
    if (out == nullptr) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID* iid : iids_) known = known || IsEqualIID(riid, *iid);
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    // The caller owns the reference handed out and releases it itself, as COM requires.
    this->AddRef();
    return S_OK;
  }
  // Interlocked operations keep the count exact even when AddRef and Release run on different
  // threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because at zero the object deletes itself, after which no
    // member may be read.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<const IID*> iids_;
  // Starts at one: a freshly built object already carries its creator's reference. make hands that
  // reference to ComPtr::adopt, and CreateWebResourceResponse hands it to the host through its out
  // parameter.
  LONG references_ = 1;
};

// Builds an object with its constructor arguments forwarded and wraps that first reference, so no
// test or fake writes new and Release by hand. FakeNavigationStartingArgs, for one, makes its
// headers object this way.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Returns `text` as a wide string in CoTaskMemAlloc memory, the allocator COM out strings use, so
// the receiver frees it with CoTaskMemFree. The byte count includes the terminator, and memcpy
// copies it along from c_str. For example, "abc" is 3 wide characters plus 1, times
// sizeof(wchar_t), which is 2 on Windows: 8 bytes. A null out pointer gives E_POINTER and
// allocates nothing.
inline HRESULT co_string(LPWSTR* out, const std::string& text) {
  if (out == nullptr) return E_POINTER;
  const std::wstring value = wide(text);
  const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

// Stores one event handler, as the view does.
template <class Handler>
struct Slot {
  // Holds at most one handler per event. A second add replaces the first, so after a double
  // subscription only the last handler is fired.
  ComPtr<Handler> handler;
  // Keeps its own reference to the handler through retain. Every registration gets the same token
  // value, 1, whenever a token pointer is given.
  HRESULT add(Handler* added, EventRegistrationToken* token) {
    handler = ComPtr<Handler>::retain(added);
    if (token != nullptr) token->value = 1;
    return S_OK;
  }
  // Ignores the token and drops whatever handler is stored, so any remove call unsubscribes. The
  // firing helpers check the handler first, so an event fired afterwards runs nothing.
  HRESULT remove(EventRegistrationToken) {
    handler.reset();
    return S_OK;
  }
};

// Request headers of a navigation; the only header they hold is the referrer.
class FakeRequestHeaders final : public Fake<ICoreWebView2HttpRequestHeaders> {
 public:
  // An empty referrer stands for a request that carries no Referer header at all.
  explicit FakeRequestHeaders(std::string referrer)
      : Fake({&IID_ICoreWebView2HttpRequestHeaders}), referrer_(std::move(referrer)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    // The narrowed name is compared exactly, so only "Referer" in that spelling and case is found.
    // Any other name, or an empty referrer, answers HRESULT_FROM_WIN32(ERROR_NOT_FOUND), which
    // lets the host's not-found branch be exercised. A found value comes back as a CoTaskMemAlloc
    // string.
    if (narrow(name) != "Referer" || referrer_.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return co_string(value, referrer_);
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }

 private:
  std::string referrer_;
};

// Arguments of a NavigationStarting event. start_navigation builds one per call and reads
// `cancelled` back after the host's handler has run.
class FakeNavigationStartingArgs final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The redirected and user-initiated flags default to false. The referrer goes into a
  // FakeRequestHeaders made here, so each navigation has its own headers object.
  FakeNavigationStartingArgs(std::string uri, std::string referrer, bool redirected = false,
                             bool user_initiated = false)
      : Fake({&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        headers_(make<FakeRequestHeaders>(std::move(referrer))),
        redirected_(redirected),
        user_initiated_(user_initiated) {}
  // Public so start_navigation can report whether the host's handler vetoed the navigation.
  bool cancelled = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // Any non-zero BOOL counts as cancelled and is stored as true. A later put_Cancel(FALSE) in
    // the same handler undoes an earlier cancel.
    cancelled = cancel != FALSE;
    return S_OK;
  }
  // Hands out the same headers object on every call, with an added reference that the host must
  // release.
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override {
    *out = headers_.get();
    headers_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = redirected_;
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }

 private:
  std::string uri_;
  ComPtr<FakeRequestHeaders> headers_;
  bool redirected_;
  bool user_initiated_;
};

// Arguments of a NewWindowRequested event. request_new_window returns them so the test can read
// `handled` and `new_window_set` after the host's handler returns.
class FakeNewWindowArgs final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::string uri, bool user_initiated = false)
      : Fake({&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)),
        user_initiated_(user_initiated) {}
  // Both flags start false: the host has neither marked the request handled nor supplied a window.
  bool handled = false;
  bool new_window_set = false;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri, uri_); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  // The view passed in is not kept. Only the fact of the call is recorded, whether the host passed
  // a view or null.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    new_window_set = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = user_initiated_;
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }

 private:
  std::string uri_;
  bool user_initiated_;
};

// Arguments of a WebMessageReceived event, used both by the view's post_message and by a frame's
// post. `source` is what get_Source answers, and `json` is what get_WebMessageAsJson answers.
class FakeWebMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageArgs(std::string source, std::string json)
      : Fake({&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return co_string(source, source_);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return co_string(json, json_);
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_NOTIMPL; }

 private:
  std::string source_;
  std::string json_;
};

// The request inside a WebResourceRequested event. Only its URI is set, which is enough to drive a
// host that decides by URI.
class FakeResourceRequest final : public Fake<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeResourceRequest(std::string uri)
      : Fake({&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri, uri_); }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }

 private:
  std::string uri_;
};

// What CreateWebResourceResponse was given.
class FakeResourceResponse final : public Fake<ICoreWebView2WebResourceResponse> {
 public:
  // `content` is drained here at construction, so `body` holds what the stream contained when the
  // host called CreateWebResourceResponse; later writes to that stream are not seen. A null stream
  // leaves `body` empty.
  FakeResourceResponse(IStream* content, int status, std::string headers)
      : Fake({&IID_ICoreWebView2WebResourceResponse}), status(status), headers(std::move(headers)) {
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      // Reads 4096 bytes at a time until Read fails or yields no bytes. A 10000-byte body arrives
      // as 4096, 4096 and 1808 bytes, and then a read of 0 ends the loop. Only `read` bytes of
      // each chunk are appended, so a short final chunk adds no leftover buffer bytes.
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
        body.append(buffer, read);
    }
  }
  // status, headers and body are public so a test can check the response the host built. status is
  // the code passed in, and headers is the raw header text exactly as given.
  int status;
  std::string headers;
  std::string body;
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
};

// Arguments of a WebResourceRequested event. request_resource makes one per call and returns
// `response`.
class FakeResourceRequestedArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceRequestedArgs(std::string uri)
      : Fake({&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(make<FakeResourceRequest>(std::move(uri))) {}
  // Set by put_Response, and a second put replaces the first. It stays null when no handler is
  // subscribed or the handler never puts a response.
  ComPtr<ICoreWebView2WebResourceResponse> response;

  // Returns the same request object on each call, with an added reference.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  // Retains the host's response so that it outlives the host's own reference and request_resource
  // can return it after the handler has finished.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(value);
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override {
    return E_NOTIMPL;
  }

 private:
  ComPtr<FakeResourceRequest> request_;
};

// An iframe inside the view. It answers to both Frame and Frame2, so a host that queries the frame
// it received for Frame2 reaches this same object and can subscribe to its messages and content
// loading.
class FakeFrame final : public Fake<ICoreWebView2Frame2> {
 public:
  FakeFrame() : Fake({&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2}) {}
  // The host's subscriptions on this frame, which post and load_content fire.
  Slot<ICoreWebView2FrameWebMessageReceivedEventHandler> message;
  Slot<ICoreWebView2FrameContentLoadingEventHandler> content_loading;
  // Every JSON text the host posted into this frame, narrowed to UTF-8, in posting order.
  std::vector<std::string> posted_json;

  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return message.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return message.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* handler,
                     EventRegistrationToken* token) override {
    return content_loading.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return content_loading.remove(token);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted_json.push_back(narrow(json));
    return S_OK;
  }
  // A document inside the frame posts `json`.
  void post(const std::string& source, const std::string& json) {
    // With no handler subscribed the message is dropped. Otherwise the handler runs synchronously,
    // with the frame itself as sender and fresh arguments carrying `source` and `json`.
    if (!message.handler) return;
    auto args = make<FakeWebMessageArgs>(source, json);
    message.handler->Invoke(this, args.get());
  }
  // A new document replaces the one the frame shows.
  void load_content() {
    // The handler gets null in place of event arguments; it learns only that a new document
    // started loading.
    if (content_loading.handler) content_loading.handler->Invoke(this, nullptr);
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NameChanged(ICoreWebView2FrameNameChangedEventHandler*,
                                            EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScriptWithOrigins(LPCWSTR, VARIANT*, UINT32,
                                                             LPCWSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2FrameNavigationStartingEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2FrameNavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2FrameDOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
};

// Arguments of FrameCreated. They carry the same FakeFrame that create_frame returns, so the test
// drives the very frame the host subscribed to.
class FakeFrameCreatedArgs final : public Fake<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FakeFrameCreatedArgs(ComPtr<FakeFrame> frame)
      : Fake({&IID_ICoreWebView2FrameCreatedEventArgs}), frame_(std::move(frame)) {}
  // The FakeFrame pointer converts to ICoreWebView2Frame through its base chain, and the host
  // receives an added reference.
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
    *frame = frame_.get();
    frame_->AddRef();
    return S_OK;
  }

 private:
  ComPtr<FakeFrame> frame_;
};

// A download operation that answers only its URI.
class FakeDownloadOperation final : public Fake<ICoreWebView2DownloadOperation> {
 public:
  explicit FakeDownloadOperation(std::string uri)
      : Fake({&IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_string(uri, uri_); }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(
      ICoreWebView2EstimatedEndTimeChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*,
                                             EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL*) override { return E_NOTIMPL; }

 private:
  std::string uri_;
};

// A deferral taken from FakeDownloadArgs. `completed` turns true when the host calls Complete and
// stays true.
class FakeDeferral final : public Fake<ICoreWebView2Deferral> {
 public:
  FakeDeferral() : Fake({&IID_ICoreWebView2Deferral}) {}
  bool completed = false;
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
};

// Arguments of DownloadStarting. start_download returns them so a test can see whether the host
// cancelled, handled, changed the save path or deferred the decision.
class FakeDownloadArgs final : public Fake<ICoreWebView2DownloadStartingEventArgs> {
 public:
  // `proposed_path` is where the runtime would save it: the user's download folder.
  FakeDownloadArgs(std::string uri, std::string proposed_path)
      : Fake({&IID_ICoreWebView2DownloadStartingEventArgs}),
        operation_(make<FakeDownloadOperation>(std::move(uri))),
        result_path(std::move(proposed_path)) {}
  // Both start false, since the host has set neither yet.
  bool cancelled = false;
  bool handled = false;
  // Starts as the proposed path and is overwritten by put_ResultFilePath. After the handler it
  // holds the path the host chose, or the proposal if the host chose none.
  std::string result_path;
  // Null until the host asks for a deferral.
  ComPtr<FakeDeferral> deferral;

  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    *operation = operation_.get();
    operation_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancelled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return co_string(path, result_path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    result_path = narrow(path);
    return S_OK;
  }
  // Each call makes a new deferral and replaces the stored one, so `deferral` shows the last one
  // handed out. The host gets an added reference of its own.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferral = make<FakeDeferral>();
    *out = deferral.get();
    deferral->AddRef();
    return S_OK;
  }

 private:
  ComPtr<FakeDownloadOperation> operation_;
};

// Settings of the view, kept as plain BOOL fields that a test reads after the host has configured
// the view.
class FakeSettings final : public Fake<ICoreWebView2Settings4> {
 public:
  FakeSettings()
      : Fake({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
              &IID_ICoreWebView2Settings4}) {}
  // The runtime's defaults.
  BOOL script_enabled = TRUE;
  BOOL web_message_enabled = TRUE;
  BOOL zoom_control_enabled = TRUE;
  BOOL general_autofill_enabled = FALSE;
  BOOL dev_tools_enabled = TRUE;

  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override {
    *value = script_enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override {
    // Stores the BOOL exactly as given, unlike the Cancel and Handled setters elsewhere, which
    // fold any non-zero value to true. The other setters below do the same.
    script_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override {
    *value = web_message_enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    web_message_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
    *value = zoom_control_enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    zoom_control_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) override {
    *value = general_autofill_enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
    general_autofill_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
    *value = dev_tools_enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    dev_tools_enabled = value;
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) override { return E_NOTIMPL; }
};

// Arguments of ProcessFailed, carrying only the kind the test chose.
class FakeProcessFailedArgs final : public Fake<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Fake({&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The view itself. The fields record what the host did to it, and the Slots hold the host's
// subscriptions. The helpers under "what the test does" fire events through those Slots
// synchronously, each building fresh argument objects.
class FakeWebView final : public Fake<ICoreWebView2_4> {
 public:
  // Answers to ICoreWebView2 through ICoreWebView2_4. The settings object is made once, here.
  FakeWebView()
      : Fake(
            {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4}),
        settings(make<FakeSettings>()) {}

  // Shared: get_Settings returns this same object every time, so whatever the host puts is visible
  // to the test here.
  ComPtr<FakeSettings> settings;
  // What get_Source reports. Only load_content changes it; Navigate does not.
  std::string source;
  // URIs passed to Navigate, in order, narrowed to UTF-8.
  std::vector<std::string> navigated;
  // Scripts given to AddScriptToExecuteOnDocumentCreated, in order. `executed` holds those given
  // to ExecuteScript.
  std::vector<std::string> document_scripts;
  // URI patterns from AddWebResourceRequestedFilter. The resource context passed with each is not
  // recorded.
  std::vector<std::string> resource_filters;
  std::vector<std::string> executed;
  // Counts OpenDevToolsWindow calls, so a test can tell one opening from several.
  int dev_tools_opened = 0;
  std::vector<std::string> posted_json;
  // Every call the host made, in order, for checks of what came first.
  std::vector<std::string> calls;
  Slot<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  // Uses the same handler type as NavigationStarting but a separate Slot, so start_navigation
  // reaches either one through its top_frame flag.
  Slot<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  Slot<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Slot<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Slot<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  Slot<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  Slot<ICoreWebView2FrameCreatedEventHandler> frame_created;
  Slot<ICoreWebView2DownloadStartingEventHandler> download_starting;
  Slot<ICoreWebView2ProcessFailedEventHandler> process_failed;

  // --- what the test does ---

  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // The arguments are made even without a handler; in that case nothing fires.
    auto args = make<FakeProcessFailedArgs>(kind);
    if (process_failed.handler) process_failed.handler->Invoke(this, args.get());
  }

  // True when the navigation was cancelled.
  bool start_navigation(const std::string& uri, bool top_frame = true,
                        const std::string& referrer = "", bool redirected = false,
                        bool user_initiated = false) {
    // Picks the top-level slot or the iframe slot. With no handler subscribed, the navigation
    // counts as not cancelled and false is returned.
    auto& slot = top_frame ? navigation_starting : frame_navigation_starting;
    if (!slot.handler) return false;
    auto args = make<FakeNavigationStartingArgs>(uri, referrer, redirected, user_initiated);
    slot.handler->Invoke(this, args.get());
    // Read after Invoke returns, so a put_Cancel made during the handler shows up here.
    return args->cancelled;
  }
  // A new document replaces the one shown (not a fragment or history change).
  void load_content(const std::string& uri) {
    // Source is set before the handler runs, so a handler that calls get_Source sees the new
    // document's URI. The event passes null arguments.
    source = uri;
    if (content_loading.handler) content_loading.handler->Invoke(this, nullptr);
  }
  void complete_navigation() {
    // Fires with null arguments, since no completion details are offered.
    if (navigation_completed.handler) navigation_completed.handler->Invoke(this, nullptr);
  }
  ComPtr<FakeNewWindowArgs> request_new_window(const std::string& uri,
                                               bool user_initiated = false) {
    // The arguments are returned even when nothing is subscribed, with handled and new_window_set
    // still false.
    auto args = make<FakeNewWindowArgs>(uri, user_initiated);
    if (new_window_requested.handler) new_window_requested.handler->Invoke(this, args.get());
    return args;
  }
  void post_message(const std::string& sender, const std::string& json) {
    // `sender` becomes what get_Source answers on the message arguments.
    auto args = make<FakeWebMessageArgs>(sender, json);
    if (web_message_received.handler) web_message_received.handler->Invoke(this, args.get());
  }
  ComPtr<ICoreWebView2WebResourceResponse> request_resource(const std::string& uri) {
    auto args = make<FakeResourceRequestedArgs>(uri);
    if (web_resource_requested.handler) web_resource_requested.handler->Invoke(this, args.get());
    // Null when no handler ran or the handler put no response.
    return args->response;
  }
  ComPtr<FakeFrame> create_frame() {
    // The frame is returned even without a FrameCreated handler. In that case nothing has
    // subscribed to it, and its post and load_content do nothing.
    auto frame = make<FakeFrame>();
    auto args = make<FakeFrameCreatedArgs>(frame);
    if (frame_created.handler) frame_created.handler->Invoke(this, args.get());
    return frame;
  }
  ComPtr<FakeDownloadArgs> start_download(
      const std::string& uri,
      const std::string& proposed_path = "C:\\Users\\reader\\Downloads\\story.zip") {
    // The default proposed path is a Downloads folder under a user profile, where the runtime
    // would save.
    auto args = make<FakeDownloadArgs>(uri, proposed_path);
    if (download_starting.handler) download_starting.handler->Invoke(this, args.get());
    return args;
  }

  // --- what the host calls ---

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    *out = settings.get();
    settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_string(uri, source); }
  // Records the navigation but fires no events. A test plays out what follows itself, with
  // start_navigation, load_content and complete_navigation.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    calls.push_back("Navigate");
    navigated.push_back(narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    calls.push_back("add_NavigationStarting");
    return navigation_starting.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_starting.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                              EventRegistrationToken* token) override {
    calls.push_back("add_FrameNavigationStarting");
    return frame_navigation_starting.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    return frame_navigation_starting.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    calls.push_back("add_NewWindowRequested");
    return new_window_requested.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_requested.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override {
    // Unlike the other navigation registrations, this one is not recorded in `calls`.
    return navigation_completed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    calls.push_back("add_WebMessageReceived");
    return web_message_received.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_received.remove(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    calls.push_back("add_WebResourceRequested");
    return web_resource_requested.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return web_resource_requested.remove(token);
  }
  // Keeps only the URI pattern; the context argument is dropped.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    resource_filters.push_back(narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    calls.push_back("AddScriptToExecuteOnDocumentCreated");
    document_scripts.push_back(narrow(script));
    // Completes synchronously before returning, with S_OK and a fixed id, so the host's completion
    // code runs inside its own call.
    if (handler != nullptr) handler->Invoke(S_OK, L"script-1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    executed.push_back(narrow(script));
    // Also completes at once. The result is the JSON text null, what a script yields when it has
    // no value.
    if (handler != nullptr) handler->Invoke(S_OK, L"null");
    return S_OK;
  }
  // Messages the host posts to the top document; each frame keeps its own posted_json.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted_json.push_back(narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    // Not recorded in `calls`. view.load_content fires this subscription.
    return content_loading.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return content_loading.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return frame_created.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override {
    return frame_created.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return download_starting.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return download_starting.remove(token);
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // Subscribed through its Slot, which is how fail_process reaches the host's handler.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process_failed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed.remove(token);
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Records the call in `calls` only; nothing reloads and no events fire.
    calls.push_back("Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    // Counts the call only; no window opens.
    ++dev_tools_opened;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override {
    return E_NOTIMPL;
  }
};

// The controller the environment hands to the host. It wraps a FakeWebView that the test keeps
// too.
class FakeController final : public Fake<ICoreWebView2Controller4> {
 public:
  // Answers to Controller through Controller4, so the host may query for any of those versions.
  explicit FakeController(ComPtr<FakeWebView> view)
      : Fake({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
              &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4}),
        view(std::move(view)) {}
  // The view that get_CoreWebView2 returns.
  ComPtr<FakeWebView> view;
  // Zero until the host sets bounds, then the last rectangle put.
  RECT bounds{};
  // Set by Close. The view stays held and usable by the test afterwards.
  bool closed = false;
  // Starts false and records the last value the host put.
  bool external_drop = false;

  // Returns the wrapped view with an added reference; the view converts to ICoreWebView2 through
  // its inheritance chain.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = view.get();
    view->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    external_drop = value != FALSE;
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(
      ICoreWebView2RasterizationScaleChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL*) override { return E_NOTIMPL; }
};

// The environment the host builds its controller from. A test sets `controller` or
// `controller_result` first, then lets the host ask.
class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
 public:
  FakeEnvironment() : Fake({&IID_ICoreWebView2Environment}) {}
  // What CreateCoreWebView2Controller answers: a controller, or a failure code.
  ComPtr<FakeController> controller;
  // With S_OK the controller is handed to the host; with a failing code the host gets null, so its
  // error path can be exercised.
  HRESULT controller_result = S_OK;
  // Records the window the host asked the controller to live in.
  HWND parent = nullptr;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent_window,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    parent = parent_window;
    // The completion handler runs synchronously inside this call, and the call itself always
    // returns S_OK. A failure therefore reaches the host only through the handler's error code.
    // With S_OK and no controller set, the handler still receives null.
    handler->Invoke(controller_result, SUCCEEDED(controller_result) ? controller.get() : nullptr);
    return S_OK;
  }
  // The content, status and headers are captured at once into a new FakeResourceResponse, and the
  // reason phrase argument is dropped. The response's count starts at one, and that reference goes
  // to the host through the out parameter.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    *response = new FakeResourceResponse(content, status, narrow(headers));
    return S_OK;
  }
  // Not called by the host.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

}  // namespace orivane::testing::webview2
