// The event loop on Win32: the thread's message loop, and a message-only window through which
// other threads hand the main thread work.
#include <objbase.h>
#include <windows.h>

#include <memory>
#include <utility>

#include "platform/ui/event_loop.h"
#include "platform/ui/webview2/main_thread_win.h"

namespace orivane::platform::ui {
namespace {

constexpr wchar_t kDispatchClass[] = L"com.orivane.app.dispatch";
constexpr UINT kRunTask = WM_APP + 1;

HWND g_dispatch_window = nullptr;
// The program's exit handler, run inside the session-end notice.
std::function<void()> g_final_exit;

LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void init_toolkit() {
  // WebView2 and the common item dialog live in a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The manifest asks for per-monitor awareness; this covers a copy run without it.
  using SetAwarenessFunction = BOOL(WINAPI*)(HANDLE);
  auto set_awareness = reinterpret_cast<SetAwarenessFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set_awareness != nullptr)
    set_awareness(reinterpret_cast<HANDLE>(-4));  // PER_MONITOR_AWARE_V2

  WNDCLASSEXW dispatch_class{};
  dispatch_class.cbSize = sizeof dispatch_class;
  dispatch_class.lpfnWndProc = &dispatch_procedure;
  dispatch_class.hInstance = GetModuleHandleW(nullptr);
  dispatch_class.lpszClassName = kDispatchClass;
  RegisterClassExW(&dispatch_class);
  g_dispatch_window = CreateWindowExW(0, kDispatchClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
}

void run_event_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void quit_event_loop() { PostQuitMessage(0); }

void quit_event_loop_on_termination_request(std::function<void()> final_exit) {
  g_final_exit = std::move(final_exit);
}

void post_to_main(std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  if (g_dispatch_window == nullptr ||
      !PostMessageW(g_dispatch_window, kRunTask, 0, reinterpret_cast<LPARAM>(posted)))
    delete posted;  // no loop to run it: the program is ending
}

namespace webview2 {
void session_ending() {
  if (g_final_exit) std::exchange(g_final_exit, nullptr)();
}
}  // namespace webview2

}  // namespace orivane::platform::ui
