// The event loop on Win32: the thread's message loop, and a message-only window through which
// other threads hand the main thread work.
#include <objbase.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/os_error.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/webview2/main_thread_win.h"

namespace orivane::platform::ui {
namespace {

constexpr wchar_t kDispatchClass[] = L"com.orivane.app.dispatch";
// Posted once a task waits in the queue. Any program on the desktop can send the window a message
// with any parameters: the tasks it runs come from the queue only, never from a message.
constexpr UINT kRunTask = WM_APP + 1;

HWND g_dispatch_window = nullptr;
std::mutex g_tasks_lock;
std::deque<std::function<void()>> g_tasks;
// The program's exit handler, run inside the session-end notice.
std::function<void()> g_final_exit;

LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    std::function<void()> task;
    {
      std::lock_guard hold(g_tasks_lock);
      if (g_tasks.empty()) return 0;  // taken by an earlier knock, or nobody's
      task = std::move(g_tasks.front());
      g_tasks.pop_front();
    }
    task();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void prepare_toolkit() {}

Result<void> init_toolkit() {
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
  if (g_dispatch_window == nullptr)
    return Error{"the event loop's window could not be made: " + last_os_error_text()};
  return {};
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
  if (g_dispatch_window == nullptr) return;  // no loop to run it: the program is ending
  {
    std::lock_guard hold(g_tasks_lock);
    g_tasks.push_back(std::move(task));
  }
  // One knock a task: each runs from a turn of the loop of its own. When the knock cannot be
  // posted the loop is gone, and the task never runs.
  PostMessageW(g_dispatch_window, kRunTask, 0, 0);
}

namespace webview2 {
void session_ending() {
  if (g_final_exit) std::exchange(g_final_exit, nullptr)();
}
}  // namespace webview2

}  // namespace orivane::platform::ui
