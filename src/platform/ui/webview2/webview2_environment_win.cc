/*
 * Loads the WebView2 loader DLL by full path and takes its environment factory, then starts making
 * the environment and, inside a window, the controller; each reports back once through a Result
 * carrying the text for the user. The options the loader reads are a COM object of this file's
 * own: no extra browser arguments, no language, a minimum runtime version, no single sign-on with
 * the system account, and exactly one custom scheme registration. Every setter answers E_NOTIMPL,
 * so the options only describe. Strings and arrays handed out are allocated with CoTaskMemAlloc
 * for the caller to free. create_controller needs the environment that create_environment yields.
 */
#include "platform/ui/webview2/webview2_environment_win.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/os_error.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/messages_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

// The copy takes the ending zero too: "ab" is 3 units, 6 bytes. Null when the allocation fails.
LPWSTR co_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// E_POINTER for a null out, E_OUTOFMEMORY when the copy could not be allocated, which still leaves
// a null in *out; the caller frees the string with CoTaskMemFree.
HRESULT put_co_string(LPWSTR* out, const std::wstring& text) {
  if (out == nullptr) return E_POINTER;
  *out = co_copy(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A fixed, read-only description of the one custom scheme: its name, not treated as secure, no
// allowed origins, and a host part.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme)
      : ComObject(IID_ICoreWebView2CustomSchemeRegistration), scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return put_co_string(name, scheme_);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    if (secure == nullptr) return E_POINTER;
    *secure = FALSE;
    return S_OK;
  }
  // Read-only: every setter here refuses with E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // No other origin may request the scheme's resources.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // The empty list goes out as a count of 0 and a null array, nothing allocated.
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    if (has == nullptr) return E_POINTER;
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring scheme_;
};

// The options the loader reads. The SDK's own options class needs WRL, which mingw-w64 lacks.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  // The registration starts with one reference, which scheme_ adopts and holds for the options'
  // lifetime.
  explicit EnvironmentOptions(std::wstring scheme)
      : scheme_(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
            new SchemeRegistration(std::move(scheme)))) {}

  // Both option interfaces are the same object with one reference count; IUnknown goes through the
  // first base so it is always the same pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Interlocked, so references taken and released on other threads keep the count right.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // The last release deletes the object, and scheme_ releases the registration with it.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    // An empty string, not a null one, for no extra arguments; get_Language likewise answers with
    // an empty string.
    return put_co_string(value, L"");
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return put_co_string(value, L"");
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // The runtime must be at least as new as the headers this program was built with.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return put_co_string(value, ORIVANE_WEBVIEW2_TARGET_VERSION);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

  // A one-element array from CoTaskMemAlloc; its entry carries a reference of its own, so the
  // caller releases the entry and frees the array.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    auto** list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    list[0] = scheme_.get();
    list[0]->AddRef();
    *count = 1;
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
  // Starts at 1, the reference make_environment_options adopts.
  LONG references_ = 1;
};

}  // namespace

Result<CreateEnvironmentFunction> load_webview2_loader(const Path& folder) {
  const Path dll = folder / kLoaderDll;
  HMODULE module = LoadLibraryW(dll.c_str());
  // Missing DLL and missing export give the same message for the user, with the system's error
  // text added.
  if (module == nullptr) return Error{loader_missing_message(last_os_error_text())};
  // The module stays loaded for the life of the process, as the view needs it.
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) return Error{loader_missing_message(last_os_error_text())};
  return create;
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme) {
  // adopt takes over the reference the constructor starts with, so no extra AddRef is needed.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(wide(scheme)));
}

namespace {

// The loader may both fail at once and call the handler with the same failure; the caller hears
// of it once.
template <class T>
struct Once {
  // std::exchange empties done before it is called, so a second outcome finds nothing to call and
  // is dropped.
  std::function<void(Result<T>)> done;
  void operator()(Result<T> outcome) {
    if (auto call = std::exchange(done, nullptr)) call(std::move(outcome));
  }
};

}  // namespace

void create_environment(CreateEnvironmentFunction create, const Path& user_data_folder,
                        const std::string& scheme,
                        std::function<void(Result<ComPtr<ICoreWebView2Environment>>)> done) {
  using Environment = ComPtr<ICoreWebView2Environment>;
  // Shared by the completion handler and the failure check after create, so whichever reports
  // first is the one the caller hears.
  auto finish = std::make_shared<Once<Environment>>(Once<Environment>{std::move(done)});
  auto options = make_environment_options(scheme);
  auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [finish](HRESULT result, ICoreWebView2Environment* created) {
        // Success with no environment counts as E_FAIL, so the caller always gets either an
        // environment or a message.
        if (FAILED(result) || created == nullptr)
          (*finish)(Error{runtime_missing_message(FAILED(result) ? result : E_FAIL)});
        else
          (*finish)(Environment::retain(created));
        return S_OK;
      });
  const std::wstring folder = user_data_folder.wstring();
  HRESULT started = create(nullptr, folder.c_str(), options.get(), handler.get());
  // The loader refused at once; should its handler also report the failure, Once drops that second
  // report.
  if (FAILED(started)) (*finish)(Error{runtime_missing_message(started)});
}

void create_controller(ICoreWebView2Environment* environment, HWND parent,
                       std::function<void(Result<ComPtr<ICoreWebView2Controller>>)> done) {
  using Controller = ComPtr<ICoreWebView2Controller>;
  // As in create_environment: one shared Once for the handler and the immediate failure.
  auto finish = std::make_shared<Once<Controller>>(Once<Controller>{std::move(done)});
  HRESULT started = environment->CreateCoreWebView2Controller(
      parent, make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [finish](HRESULT result, ICoreWebView2Controller* controller) {
                    // A success that gives no controller is reported as E_FAIL, with the
                    // controller's own message text.
                    if (FAILED(result) || controller == nullptr)
                      (*finish)(Error{controller_failed_message(FAILED(result) ? result : E_FAIL)});
                    else
                      (*finish)(Controller::retain(controller));
                    return S_OK;
                  })
                  .get());
  // Failure to start is reported here, and Once drops any repeat from the handler.
  if (FAILED(started)) (*finish)(Error{controller_failed_message(started)});
}

}  // namespace orivane::platform::ui::webview2
