// Finding WebView2 and making the view: the loader DLL shipped beside the executable, the
// environment with its user data folder and the status page's scheme, then the controller inside
// the window. Each failure becomes the text the user is shown. The environment comes before the
// window, so that a machine without the runtime sees the message and no empty window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "WebView2.h"
#include "platform/paths.h"
#include "platform/result.h"
#include "platform/ui/webview2/com_ptr_win.h"

namespace orivane::platform::ui::webview2 {

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

inline constexpr char kLoaderDll[] = "WebView2Loader.dll";

// Loads `folder`\WebView2Loader.dll (by its full path, never from the search path) and finds its
// CreateCoreWebView2EnvironmentWithOptions. mingw cannot link the loader's static library, so
// the DLL ships beside the executable. Thread: UI.
Result<CreateEnvironmentFunction> load_webview2_loader(const Path& folder);

// Options that register `scheme` as a custom scheme with a host part ("orivane://app/"), so that
// the status page served from the executable has an origin of its own. Thread: any.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const std::string& scheme);

// Starts making the environment: the installed WebView2 Runtime, with the page storage in
// `user_data_folder`. `done` is called once, from the message loop, with the environment or the
// message for the user. Thread: UI.
void create_environment(CreateEnvironmentFunction create, const Path& user_data_folder,
                        const std::string& scheme,
                        std::function<void(Result<ComPtr<ICoreWebView2Environment>>)> done);

// Starts making the view's controller inside `parent`; `done` as above. Thread: UI.
void create_controller(ICoreWebView2Environment* environment, HWND parent,
                       std::function<void(Result<ComPtr<ICoreWebView2Controller>>)> done);

}  // namespace orivane::platform::ui::webview2
