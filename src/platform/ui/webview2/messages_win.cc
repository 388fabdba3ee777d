#include "platform/ui/webview2/messages_win.h"

#include <cstdio>

#include "platform/ui/webview2/webview2_environment_win.h"

namespace orivane::platform::ui::webview2 {
namespace {

// The runtime is a separate install on the user's machine; every failure to start WebView2 says
// so, since that is what the user can act on.
constexpr char kRuntimeNeeded[] =
    "يحتاج البرنامج إلى Microsoft Edge WebView2 Runtime ليعرض نافذته. ثبّته من موقع Microsoft ثم "
    "شغّل البرنامج من جديد.";

}  // namespace

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string loader_missing_message(const std::string& os_error_text) {
  return std::string(kRuntimeNeeded) + "\n" + kLoaderDll + ": " + os_error_text;
}

std::string runtime_missing_message(HRESULT result) {
  return std::string(kRuntimeNeeded) + "\nCreateCoreWebView2EnvironmentWithOptions: HRESULT " +
         hresult_text(result);
}

std::string controller_failed_message(HRESULT result) {
  return std::string(kRuntimeNeeded) + "\nCreateCoreWebView2Controller: HRESULT " +
         hresult_text(result);
}

}  // namespace orivane::platform::ui::webview2
