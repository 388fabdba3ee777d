// The window "main" on Win32 and WebView2; the message loop it lives in is event_loop_win.cc.
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/web_window.h"
#include "platform/ui/webview2/native_menu_win.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/main_thread_win.h"
#include "platform/ui/webview2/webview2_environment_win.h"
#include "platform/ui/webview2/webview2_host_win.h"
#include "platform/ui/webview2/window_geometry_win.h"
#include "platform/ui/webview2/window_readings_win.h"

namespace orivane::platform::ui {
namespace {

using webview2::ComPtr;
using webview2::wide;

// The class name the main window is registered and created under; create registers it just before
// making the window.
constexpr wchar_t kWindowClass[] = L"com.orivane.app.main";

// The main window while it exists: create sets it once CreateWindowExW succeeds, closed clears it
// only if it still names that window, and main_window and set_main_window read and replace it.
HWND g_main_window = nullptr;


// Makes a size-by-size icon (TRUE asks for an icon, not a cursor) straight from the PNG bytes.
// Null for empty data or when the system refuses; the caller destroys what it gets, as closed
// does.
HICON icon_from_png(std::string_view png, int size) {
  if (png.empty()) return nullptr;
  // Icon resources may hold PNG data as they are; so may this call.
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                  static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size,
                                  LR_DEFAULTCOLOR);
}

}  // namespace

// The window's state, owned by WebWindow. procedure reaches it through the window's GWLP_USERDATA
// slot, so it must outlive the HWND, which the destructor makes sure of by destroying the window
// first.
struct WebWindow::Impl {
  WindowSettings settings;
  WindowHandlers handlers;
  HWND window = nullptr;
  HICON big_icon = nullptr;
  HICON small_icon = nullptr;
  // host and controller stay empty until create has made and attached the view, so fit_view,
  // WM_SETFOCUS and the posted calls do nothing before then.
  std::unique_ptr<webview2::WebView2Host> host;
  ComPtr<ICoreWebView2Controller> controller;
  // While the view is made: a failure closes the window without ending the program.
  bool failed = false;

  // WM_NCCREATE carries the Impl pointer that create passes as CreateWindowExW's last argument and
  // stores it; any message before it finds no Impl and goes to DefWindowProcW.
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      // Each resize hands the new client rectangle to the view.
      case WM_SIZE:
        self->fit_view();
        return 0;
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        // The settings give the smallest client area; outer_size adds the frame, so dragging the
        // border never makes the page smaller than that.
        const SIZE minimum =
            webview2::outer_size(window, self->settings.min_width, self->settings.min_height);
        limits->ptMinTrackSize.x = minimum.cx;
        limits->ptMinTrackSize.y = minimum.cy;
        return 0;
      }
      case WM_DPICHANGED: {
        // On a DPI change the window takes the rectangle the system suggests in lparam, keeping
        // its place in the z-order and not taking activation.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_COMMAND:
        // A choice in one of the page's menus (menus send 0 in the high word).
        if (HIWORD(wparam) == 0 && lparam == 0 &&
            webview2::dispatch_menu_command(LOWORD(wparam)))
          return 0;
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_SETFOCUS:
        // Focus given to the window is passed to the view, so the page takes keystrokes at once.
        if (self->controller)
          self->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_CLOSE:
        // Reported before DefWindowProcW destroys the window, while its geometry can still be
        // read.
        self->report_closing();
        return DefWindowProcW(window, message, wparam, lparam);
      case WM_QUERYENDSESSION:
        // Never holds up the end of the session.
        return TRUE;
      case WM_ENDSESSION:
        // The session ends, and the process may be ended once this notice is answered: the exit
        // handler (the backend's stop among it) runs here and now, and ends the process.
        if (wparam != FALSE) {
          self->report_closing();
          webview2::session_ending();
        }
        return 0;
      case WM_DESTROY:
        // Every destruction comes here, whether from closing, a failure or the destructor; closed
        // tells these apart by failed.
        self->closed();
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Sizes the view to the whole client area; a no-op before the host exists or after the window is
  // gone.
  void fit_view() {
    if (host == nullptr || window == nullptr) return;
    RECT client{};
    GetClientRect(window, &client);
    host->set_bounds(client);
  }

  // Closes the view before dropping the controller, then forgets the window and destroys both
  // icons, which the window no longer shows. Only a window not marked failed ends the event loop,
  // so a failed creation or an owner's destroy leaves the program running.
  void closed() {
    if (host != nullptr) host->close();
    controller.reset();
    if (g_main_window == window) g_main_window = nullptr;
    window = nullptr;
    if (big_icon != nullptr) DestroyIcon(std::exchange(big_icon, nullptr));
    if (small_icon != nullptr) DestroyIcon(std::exchange(small_icon, nullptr));
    if (!failed) quit_event_loop();
  }

  // Hands on_close the window's geometry; a failed window reports nothing.
  void report_closing() {
    if (!failed && handlers.on_close) handlers.on_close(webview2::window_geometry(window));
  }

  // A saved normal placement wins. Otherwise the requested client size, made an outer size, goes
  // to the top-left of the work area of the window's monitor (the primary when it has none), or
  // centred there: a 1920-wide work area and a 1000-wide window give left = area.left + 460.
  void place() {
    if (settings.normal_place) {
      webview2::place_window(window, *settings.normal_place);
      return;
    }
    const SIZE outer = webview2::outer_size(window, settings.width, settings.height);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    int left = area.left, top = area.top;
    if (settings.centered) {
      left += ((area.right - area.left) - outer.cx) / 2;
      top += ((area.bottom - area.top) - outer.cy) / 2;
    }
    // The size that restoring from maximised returns to.
    SetWindowPos(window, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

namespace {

// Runs the message loop until `outcome` is filled in: the runtime makes its objects from the
// loop. False when the loop was told to quit meanwhile; the quit is posted again for the main
// loop, so that the program ends as with a closed window.
template <class T>
bool pump_until(const std::shared_ptr<std::optional<T>>& outcome) {
  // Dispatching here also serves the window's own messages, so a close during the wait destroys
  // the window as usual.
  while (!outcome->has_value()) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 on WM_QUIT, whose wParam is the exit code passed on to the repost.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    // -1 means GetMessageW itself failed; the loop stops without a quit.
    if (got < 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

// The order is fixed: loader, environment, window, controller, host. Each error before the window
// exists leaves no window behind; each one after it destroys the window marked failed so that the
// program does not end and the error reaches the caller.
Result<std::unique_ptr<WebWindow>> WebWindow::create(WindowSettings settings,
                                                     WindowHandlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->handlers = std::move(handlers);
  Impl* self = impl.get();
  const WindowSettings& s = self->settings;

  // The loader DLL is looked for in the executable's folder.
  auto resource_dir = executable_dir();
  if (!resource_dir) return resource_dir.error();
  auto create_environment = webview2::load_webview2_loader(*resource_dir);
  if (!create_environment) return create_environment.error();
  // The runtime first: without it the user sees the message, and no empty window.
  auto environment = std::make_shared<std::optional<Result<ComPtr<ICoreWebView2Environment>>>>();
  webview2::create_environment(*create_environment, s.storage_dir, s.embedded_scheme,
                               [environment](Result<ComPtr<ICoreWebView2Environment>> made) {
                                 *environment = std::move(made);
                               });
  // A quit posted during the wait: the WebWindow comes back without a window, so alive() is false
  // and the reposted quit ends the program.
  if (!pump_until(environment)) return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
  // The runtime failed: its message goes back to the caller before any window is made.
  if (!**environment) return (**environment).error();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Impl::procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  const std::wstring title = wide(s.title);
  self->window = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 instance, self);
  if (self->window == nullptr)
    return Error{"the window could not be made: " + last_os_error_text()};
  g_main_window = self->window;
  // Either icon may be null (no PNG, or the system refused); then that size is left as the class
  // default.
  self->big_icon = icon_from_png(s.icon_png, GetSystemMetrics(SM_CXICON));
  self->small_icon = icon_from_png(s.icon_png, GetSystemMetrics(SM_CXSMICON));
  if (self->big_icon != nullptr)
    SendMessageW(self->window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->big_icon));
  if (self->small_icon != nullptr)
    SendMessageW(self->window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->small_icon));
  // Placed before it is shown, so it first appears at its place and size.
  self->place();
  if (s.visible) {
    // Shown maximised when asked; the size place set is what restoring goes back to.
    ShowWindow(self->window, s.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(self->window);
  }

  // The controller needs a window, so it is made only now, inside it.
  auto controller = std::make_shared<std::optional<Result<ComPtr<ICoreWebView2Controller>>>>();
  webview2::create_controller((**environment)->get(), self->window,
                              [controller](Result<ComPtr<ICoreWebView2Controller>> made) {
                                *controller = std::move(made);
                              });
  // Closed while the view was being made: the program ends as with a closed window.
  if (!pump_until(controller) || self->window == nullptr)
    return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
  if (!**controller) {
    // failed goes up before DestroyWindow, so closed runs without ending the event loop.
    self->failed = true;
    DestroyWindow(self->window);
    return (**controller).error();
  }

  // Unwraps shared_ptr, optional and Result to copy out the controller.
  self->controller = ***controller;
  // The host posts its work to the main thread through post_to_main; the empty second member
  // leaves the service-worker clearing to the host's default.
  self->host = std::make_unique<webview2::WebView2Host>(
      s, self->handlers,
      webview2::HostLoop{[](std::function<void()> task) { post_to_main(std::move(task)); }, {}});
  self->controller->put_IsVisible(TRUE);
  if (auto attached = self->host->attach((**environment)->get(), self->controller.get());
      !attached) {
    self->failed = true;
    DestroyWindow(self->window);
    return attached.error();
  }
  // A WM_SIZE sent before the host existed did nothing, so the view is sized to the client area
  // here.
  self->fit_view();
  return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebWindow::~WebWindow() {
  if (impl_->window != nullptr) {
    // The destructor's destroy is marked failed so that closed does not end the event loop.
    impl_->failed = true;  // a window destroyed by its owner does not end the program
    DestroyWindow(impl_->window);
  }
}

const std::string& WebWindow::label() const { return impl_->settings.label; }

void WebWindow::evaluate_script(std::string script) {
  Impl* self = impl_.get();
  // The window object lives as long as the process (main.cc never destroys it); the host drops
  // scripts once the view is closed.
  post_to_main([self, script = std::move(script)]() mutable {
    if (self->host != nullptr) self->host->evaluate_script(std::move(script));
  });
}

void WebWindow::navigate(std::string url) {
  Impl* self = impl_.get();
  post_to_main([self, url = std::move(url)] {
    if (self->host != nullptr) self->host->navigate(url);
  });
}

void WebWindow::show_status_page() {
  Impl* self = impl_.get();
  post_to_main([self] {
    if (self->host != nullptr) self->host->show_status_page();
  });
}

void WebWindow::reload() {
  Impl* self = impl_.get();
  post_to_main([self] {
    if (self->host != nullptr) self->host->reload();
  });
}

void WebWindow::evaluate_for_text(const std::string& script,
                                  std::function<void(std::string)> done) {
  if (impl_->host == nullptr || impl_->host->closed()) {
    done("");
    return;
  }
  impl_->host->evaluate_for_text(script, std::move(done));
}

void WebWindow::bring_forward() {
  HWND window = impl_->window;
  if (window == nullptr) return;
  // A minimised window is restored before it is shown and brought to the foreground.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
}

void WebWindow::request_close() {
  // Posted, not sent: the close runs later from the loop, through WM_CLOSE, so on_close still
  // hears of it.
  if (impl_->window != nullptr) PostMessageW(impl_->window, WM_CLOSE, 0, 0);
}

bool WebWindow::alive() const { return impl_->window != nullptr; }

WindowReadings WebWindow::read() const {
  // Empty readings once the window is gone.
  if (impl_->window == nullptr) return WindowReadings{};
  return webview2::read_win32_window(impl_->window);
}

void WebWindow::toggle_maximize() {
  if (impl_->window != nullptr) webview2::toggle_maximized(impl_->window);
}

bool WebWindow::toggle_developer_tools() {
  // False without a host; the host also refuses when developer tools are off in the settings.
  return impl_->host != nullptr && impl_->host->open_developer_tools();
}

std::unique_ptr<NativeMenu> WebWindow::make_menu(MenuChoiceHandler on_choice) {
  // No menu once the window is gone; the menu sends its choices to this window as WM_COMMAND.
  if (impl_->window == nullptr) return nullptr;
  return webview2::make_win32_menu(impl_->window, std::move(on_choice));
}

namespace webview2 {
HWND main_window() { return g_main_window; }
void set_main_window(HWND window) { g_main_window = window; }
}  // namespace webview2

}  // namespace orivane::platform::ui
