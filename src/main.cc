// The process entry of both systems: assembles the application from the platform's services and
// runs the event loop. Wiring only; the behaviour lives in app/, and the window in platform/ui/
// (gtk/ on Linux, webview2/ on Windows).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_description.h"
#include "app/link_policy.h"
#include "app/messages.h"
#include "page_api/script.h"
#include "app/shell.h"
#include "app/window_settings.h"
#include "app/window_state.h"
#include "platform/folder_picker.h"
#include "platform/http.h"
#include "platform/installer_launcher.h"
#include "platform/instance_guard.h"
#include "platform/kept_install.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_arguments.h"
#include "platform/restart.h"
#include "platform/save_dialog.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/fatal_report.h"
#include "platform/ui/native_folder_picker.h"
#include "platform/ui/web_window.h"
#include "platform/url_opener.h"
#include "updates/updater.h"
#ifdef ORIVANE_TEST_HOOKS
#include "platform/ui/test_hooks.h"
#endif

namespace {

using namespace orivane;

// Whether this build lets the page open the inspector: a build option, off in releases.
#ifdef ORIVANE_DEVELOPER_TOOLS
constexpr bool kDeveloperTools = true;
#else
constexpr bool kDeveloperTools = false;
#endif

// How a fatal stop reaches the user; the test build records it instead.
std::function<void(std::string_view)> show_fatal_report = platform::ui::show_fatal_report;

// `message` goes to standard error; the user is shown `for_the_user` when there is one: the
// user-facing text alone, without the English words of the log around it.
[[noreturn]] void fatal(const std::string& message, std::string_view for_the_user = {}) {
  std::fprintf(stderr, "orivane: %s\n", message.c_str());
  std::fflush(stderr);
  show_fatal_report(for_the_user.empty() ? message : for_the_user);
  std::exit(1);
}

// The window as the application logic sees it.
class MainWindowAdapter final : public app::MainWindow {
 public:
  explicit MainWindowAdapter(platform::ui::WebWindow& window) : window_(window) {}
  void evaluate_script(std::string script) override { window_.evaluate_script(std::move(script)); }
  void navigate(std::string url) override { window_.navigate(std::move(url)); }
  void show_status_page() override { window_.show_status_page(); }
  void reload() override { window_.reload(); }
  void bring_forward() override { window_.bring_forward(); }
  std::optional<platform::ui::WindowReadings> read_window() override {
    if (!window_.alive()) return std::nullopt;
    return window_.read();
  }
  void toggle_maximize() override { window_.toggle_maximize(); }
  bool toggle_developer_tools() override { return window_.toggle_developer_tools(); }
  std::unique_ptr<platform::ui::NativeMenu> make_menu(
      platform::ui::MenuChoiceHandler on_choice) override {
    return window_.make_menu(std::move(on_choice));
  }
  std::unique_ptr<platform::ui::NativeTrayIcon> make_tray_icon(
      const platform::RgbaImage& image, const std::string& tooltip,
      platform::ui::TrayIconHandlers handlers) override {
    return platform::ui::make_tray_icon(image, tooltip, std::move(handlers));
  }

 private:
  platform::ui::WebWindow& window_;
};

Result<std::unique_ptr<platform::ui::WebWindow>> create_main_window(
    platform::ui::WindowSettings settings, platform::ui::WindowHandlers handlers) {
#ifdef ORIVANE_TEST_HOOKS
  if (auto failure = platform::ui::test_hooks::window_failure()) return Error{*failure};
#endif
  return platform::ui::WebWindow::create(std::move(settings), std::move(handlers));
}

}  // namespace

int main() {
  // On Windows the backend's watchdog is this program, started again for that one job.
  platform::run_as_watchdog_if_asked();
#ifdef ORIVANE_TEST_HOOKS
  if (auto recorder = platform::ui::test_hooks::fatal_report_recorder())
    show_fatal_report = recorder;
#endif
  auto description = app::load_app_description();
  if (!description) {
    std::fprintf(stderr, "orivane: the application description is broken: %s\n",
                 description.error().message.c_str());
    return 101;
  }
  const std::string identifier = description->identity.identifier;

  // The single-instance guard decides before anything else, so that a later start never shows a
  // window or starts a backend. A guard that cannot be set up lets no backend start either (two
  // would share one stories folder): the window shows why instead.
  std::optional<platform::InstanceGuard> guard;
  std::optional<std::string> guard_failure;
  if (auto acquired =
          platform::acquire_instance_guard(identifier, platform::current_instance_place())) {
    if (!acquired->is_running_copy()) return 0;
    guard.emplace(std::move(*acquired));
  } else {
    std::fprintf(stderr, "orivane: single instance unavailable: %s\n",
                 acquired.error().message.c_str());
    guard_failure = app::instance_guard_failed_message(acquired.error().message);
  }

  platform::ui::prepare_toolkit();
  // Before any child of this program's own: those of the program this one replaced in place.
  platform::reap_children_of_earlier_image();

  // Everything below lives as long as the process: the start-up thread and the workers may still
  // run when the process ends, so nothing they use is ever destroyed.
  app::ShellServices services;
  platform::UserFolders user_folders = platform::current_user_folders();
#ifdef ORIVANE_TEST_HOOKS
  if (auto root = platform::ui::test_hooks::app_data_root()) user_folders.app_data_root = *root;
#endif
  services.user_folders = user_folders;
  // Without its own folder the program finds no backend: the start fails on the status page, as
  // any start that cannot find its files does.
  auto resource_dir = platform::executable_dir();
#ifdef ORIVANE_TEST_HOOKS
  if (auto failure = platform::ui::test_hooks::program_folder_failure())
    resource_dir = Error{*failure};
#endif
  if (resource_dir) {
    services.resource_dir = *resource_dir;
  } else {
    std::fprintf(stderr, "orivane: the executable's folder is unknown: %s\n",
                 resource_dir.error().message.c_str());
  }
  services.temp_root = platform::system_temp_dir();
  services.system_root = platform::system_root();
  if (auto arguments = platform::program_arguments(); !arguments.empty())
    services.shell_arguments.assign(arguments.begin() + 1, arguments.end());
  services.start_up_failure = guard_failure;
  if (!resource_dir && !services.start_up_failure)
    services.start_up_failure = std::string(app::kUnknownProgramFolderMessage);
  services.developer_tools = kDeveloperTools;
  {
    const auto working_dir = platform::current_dir();
    // Without a working folder, path.resolve() starts at the program's own.
    services.working_dir = platform::path_text(working_dir    ? *working_dir
                                               : resource_dir ? *resource_dir
                                                              : platform::Path());
  }
  services.open_url = [](const std::string& url) { platform::open_url(url); };
  services.log = [](const std::string& line) {
    std::fprintf(stderr, "orivane: %s\n", line.c_str());
    std::fflush(stderr);
  };
  services.restart = [&guard] {
    if (guard) guard->release();
    platform::restart_program();
  };
  services.release_instance_guard = [&guard] {
    if (guard) guard->release();
  };
  std::optional<platform::Path> extra_ca_file;
  std::unique_ptr<platform::FolderPicker> picker;
  std::unique_ptr<platform::SaveDialog> save_dialog;
#ifdef ORIVANE_TEST_HOOKS
  namespace hooks = platform::ui::test_hooks;
  extra_ca_file = hooks::extra_ca_file();
  services.update_endpoint = hooks::update_endpoint();
  services.update_pubkey = hooks::update_pubkey();
  if (auto recorder = hooks::url_recorder()) services.open_url = recorder;
  picker = hooks::scripted_folder_picker();
  save_dialog = hooks::scripted_save_dialog();
#endif
  if (!picker) picker = platform::ui::make_folder_picker();
  if (!save_dialog) save_dialog = platform::ui::make_save_dialog();
  auto http = platform::make_http_client(
      updates::updater_http_options(description->identity.version, extra_ca_file));
  auto launcher = platform::make_installer_launcher();
  auto kept_installs =
      resource_dir ? platform::make_kept_installs(*resource_dir) : nullptr;
  services.http = http.get();
  services.picker = picker.get();
  services.launcher = launcher.get();
  services.kept_installs = kept_installs.get();
  services.save_dialog = save_dialog.get();
  auto* shell = new app::Shell(*description, std::move(services));

  if (guard) {
    guard->watch([shell](platform::HandOver over) {
      shell->on_second_instance(over.args, platform::path_text(over.cwd));
    });
  }

  if (shell->description().windows.empty()) fatal("no window in the config");

  // The backend starts first, and the toolkit and the window are made while it does: each takes
  // a good part of a second, and the studio can load only when both are there. Started before
  // the toolkit, the backend has the processor the toolkit's start leaves idle, not the one that
  // the webview's own processes want. What the start-up thread has for the window before it
  // exists waits for it.
  try {
    std::thread([shell] { shell->run_start_up(); }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
  // A start that fails from here on: nothing of it may outlive it. The backend that started
  // alongside ends as at any exit (its stdin closed, its grace, then termination), before the
  // report waits for the user.
  auto fail_start = [shell](const std::string& what, const Error& error) {
    shell->attach_window(nullptr);
    shell->abandon_start_up();
    fatal(what + ": " + error.message, error.message);
  };
  if (auto toolkit = platform::ui::init_toolkit(); !toolkit)
    fail_start("the toolkit could not be started", toolkit.error());

  // The set-up step: the window "main" on the status page.
  const app::WindowDefinition& definition = shell->description().windows.front();
  const auto app_data_dir = platform::app_data_dir(user_folders, identifier);
  platform::ui::WindowSettings settings = app::window_settings(
      definition,
      app::webview_storage_dir(app_data_dir, platform::system_temp_dir(), identifier));
  settings.developer_tools = kDeveloperTools;
  // The window comes back where the user left it; without a place to keep that, it opens as
  // its definition says every time.
  std::optional<platform::Path> window_state_file;
  if (app_data_dir) {
    window_state_file = *app_data_dir / std::string(app::kWindowStateFile);
    app::apply_window_state(settings, app::load_window_state(*window_state_file),
                            platform::ui::monitor_work_areas());
  }

  platform::ui::WindowHandlers handlers;
  handlers.decide_navigation = [](const std::string& url,
                                  const platform::ui::NavigationRequest& request) {
    return app::decide_navigation(url, request);
  };
  handlers.open_externally = [shell](const std::string& url) { shell->open_externally(url); };
  handlers.on_page_call = [shell, label = definition.label](
                              const platform::ui::PageCallSender& sender, const std::string& posted,
                              const std::string& window_url,
                              std::function<void(std::string)> answer) {
    shell->handle_page_call(label, sender, posted, window_url, std::move(answer));
  };
  handlers.accept_download = [shell](const app::DownloadRequest& download) {
    return shell->accept_download(download);
  };
  handlers.choose_download_path =
      [shell](const std::string& suggested_name,
              std::function<void(std::optional<platform::ui::DownloadTarget>)> done) {
        shell->choose_download_path(
            suggested_name, [done = std::move(done)](std::optional<platform::Path> path,
                                                      bool replace_existing) {
              if (!path) return done(std::nullopt);
              done(platform::ui::DownloadTarget{std::move(*path), replace_existing});
            });
      };
  handlers.on_web_process_ended = [shell] { shell->on_web_process_ended(); };
  handlers.on_new_document = [shell](const std::string& url) { shell->on_new_document(url); };
  handlers.on_close = [window_state_file](const platform::ui::WindowGeometry& geometry) {
    if (!window_state_file) return;
    if (auto saved = app::save_window_state(*window_state_file, geometry); !saved) {
      std::fprintf(stderr, "orivane: the window's place could not be kept: %s\n",
                   saved.error().message.c_str());
      std::fflush(stderr);
    }
  };
  auto window = create_main_window(std::move(settings), std::move(handlers));
  if (!window) fail_start("the window could not be created", window.error());
  auto* main_window = window->release();
  auto* adapter = new MainWindowAdapter(*main_window);
  shell->attach_window(adapter);
#ifdef ORIVANE_TEST_HOOKS
  hooks::start_page_probe(*main_window);
#endif

  // The final exit: the window was closed, or the system asked the program to end.
  auto final_exit = [shell] {
    shell->attach_window(nullptr);
    shell->on_exit();
    std::fflush(nullptr);
    platform::exit_process(0);
  };
  platform::ui::quit_event_loop_on_termination_request(final_exit);
  platform::ui::run_event_loop();
  final_exit();
}
