// The assembled application: the shared state, the command table with its handlers, the
// permission model, the link policy and the start-up thread, around one window "main". main.cc
// hands it the platform's services; tests hand it fakes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "app/bridge.h"
#include "app/download_policy.h"
#include "app/main_window.h"
#include "app/permissions.h"
#include "app/recovery.h"
#include "app/start_up.h"
#include "app/window_slot.h"
#include "backend/backend.h"
#include "page_api/dispatcher.h"
#include "page_api/events.h"
#include "page_api/resources.h"
#include "platform/folder_picker.h"
#include "platform/http.h"
#include "platform/installer_launcher.h"
#include "platform/kept_install.h"
#include "platform/paths.h"
#include "platform/save_dialog.h"
#include "stories/change_folder.h"
#include "updates/kept_version.h"
#include "updates/updater.h"

namespace orivane::app {

using page_api::PageEvents;
using page_api::PageResources;
using page_api::WorkerPool;

// The four shared states, registered empty in this order and alive as long as the application.
struct SharedState {
  backend::Backend backend;
  updates::ReadyUpdate ready_update;
  updates::FoundUpdate found_update;
  stories::PickedFolder picked_folder;
};

// What the platform provides to the application.
struct ShellServices {
  platform::UserFolders user_folders;
  platform::Path resource_dir;  // the executable's folder
  platform::HttpClient* http = nullptr;
  platform::FolderPicker* picker = nullptr;
  platform::InstallerLauncher* launcher = nullptr;
  // Asks where a download goes. Thread: main.
  platform::SaveDialog* save_dialog = nullptr;
  // Writes one line to the program's own log (standard error). Thread: any.
  std::function<void(const std::string&)> log;
  // Opens an http(s) URL in the user's browser. Thread: main.
  std::function<void(const std::string&)> open_url;
  // Gives up the single-instance guard and starts the program again; does not return in the
  // program. Thread: main.
  std::function<void()> restart;
  // Gives up the single-instance guard, just before another version of the program starts in
  // place of this one. Thread: main.
  std::function<void()> release_instance_guard;
  // The version an update replaced, kept until this one has shown its studio; none when null.
  platform::KeptInstalls* kept_installs = nullptr;
  platform::Path temp_root;
  std::vector<std::string> shell_arguments;
  std::optional<platform::Path> system_root;
  // The test build may point the updater elsewhere; the shipped program never sets these.
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_pubkey;
  // A failure found before the window existed (the single-instance guard could not be set up):
  // the start-up thread shows it on the status page instead of starting the backend.
  std::optional<std::string> start_up_failure;
  // How many workers run asynchronous commands.
  std::size_t workers = 4;
  // The folder the page's path.resolve() starts from: the program's working folder.
  std::string working_dir;
  // This build was configured with developer tools: the page may open the inspector.
  bool developer_tools = false;
};

class Shell {
 public:
  Shell(const AppDescription& description, ShellServices services);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const AppDescription& description() const { return description_; }
  SharedState& state() { return state_; }

  // The window "main" once the set-up step has made it; what the start-up thread sent before
  // waits for it. Null once the window is gone. Thread: main.
  void attach_window(MainWindow* window) { slot_.attach(window); }

  // Hands an http(s) address to the user's browser. Thread: main.
  void open_externally(const std::string& url) const;

  // The window's download policy (decide_download with this run's studio port); a refused
  // download is logged with its reason. Thread: main.
  bool accept_download(const DownloadRequest& request) const;
  // Asks the user where to save an accepted download through the save dialog, suggesting the
  // sanitised name; `done` gets the path to write (in the folder the user chose) and whether
  // the user already agreed to replace a file there, or nullopt when cancelled. Thread: main.
  void choose_download_path(
      const std::string& suggested_name,
      std::function<void(std::optional<platform::Path> path, bool replace_existing)> done) const;

  // The text `posted` that `sender`, a document of the window `window_label` showing
  // `window_url`, posted to the bridge; `answer` receives the reply text to post back, once,
  // from the thread the command ends on (CommandBridge::handle). Thread: main.
  void handle_page_call(const std::string& window_label, const platform::ui::PageCallSender& sender,
                        const std::string& posted, const std::string& window_url,
                        std::function<void(std::string)> answer);

  // Thread: the start-up thread (never returns in the program).
  void run_start_up();
  // The steps it runs, exposed so tests can swap the clock. Thread: any.
  StartUpSteps start_up_steps();

  // The final exit: stops the backend. Thread: main.
  void on_exit();
  // The window could not be made: the backend that started alongside it, if any, is stopped as
  // at exit, none starts later, and no update check runs. Returns once it has ended.
  // Thread: main.
  void abandon_start_up();

  // The window's web content process ended (it crashed or was killed): the studio is loaded
  // again, at most 3 times in 60 s; after that the status page offers a restart. The backend is
  // left as it is. Thread: main.
  void on_web_process_ended();

  // A later start of the program handed over. Thread: main.
  void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

  // Evaluates a script in the window "main"; nothing when there is none. Thread: any.
  void evaluate_in_main(std::string script);

  // A new top-level document, at `url`, took the window's page (a navigation, a reload; empty
  // for the webview's error page): the event listeners of the one before are dropped. The first
  // studio page of this run's backend to load removes the version an update replaced.
  // Thread: main.
  void on_new_document(const std::string& url);

  // The page's event listeners and the events sent to them. Thread: any.
  PageEvents& page_events() { return page_events_; }
  PageResources& page_resources() { return page_resources_; }

 private:

  void register_commands();
  void stop_backend();
  // What the page made goes before the process ends in any way (its tray icons would otherwise
  // stay in the notification area, its image files on the disk). Thread: main.
  void free_page_objects_before_the_end();
  // The restart of the program, after the page's objects are gone. Thread: main.
  void restart();

  // The platform's installer launcher, which ends the process once the installer runs: the
  // page's objects go before the installer starts.
  class LauncherAfterCleanUp final : public platform::InstallerLauncher {
   public:
    explicit LauncherAfterCleanUp(Shell& shell) : shell_(shell) {}
    Result<void> start(const platform::InstallerCommand& command) override;
    void exit_process(int code) override;

   private:
    Shell& shell_;
  };
  // Watches the backend once the studio is shown. Thread: the start-up thread.
  void watch_backend();
  // The watched backend has ended. Thread: any (from the event loop).
  void on_backend_ended();
  // The start failed before the studio: the status page offers the kept version, if any.
  // Thread: the start-up thread.
  void offer_kept_version();
  // The studio's page has loaded: removes the kept version, which the policy has given up.
  // Thread: any but main.
  void remove_kept_version();
  // The port that launch_backend answered with the studio URL; none before it has.
  std::optional<std::uint16_t> studio_port() const;

  AppDescription description_;
  ShellServices services_;
  SharedState state_;
  // Written by the start-up thread before it sends the window to the studio, read by the
  // bridge on the main thread; 0 while no port is known.
  std::atomic<std::uint16_t> studio_port_{0};
  // Set before the shell stops the backend itself: its end is then no failure to show.
  std::atomic<bool> stopping_backend_{false};
  // The launch went as far as starting the backend (whether or not it started).
  std::atomic<bool> backend_start_tried_{false};
  std::mutex watch_mutex_;
  std::unique_ptr<platform::ExitWatch> backend_watch_;
  WebProcessReloads web_process_reloads_;
  // The version an update replaced, as found when the program started.
  std::optional<platform::KeptInstall> kept_install_;
  updates::KeptVersionPolicy kept_version_;
  WindowSlot slot_;
  PageEvents page_events_;
  // What the page made (images, menus); freed with the page, and before the window goes.
  PageResources page_resources_;
  StartUpGate start_up_gate_;
  LauncherAfterCleanUp installer_launcher_{*this};
  updates::UpdateContext update_context_;
  PermissionModel permissions_;
  WorkerPool workers_;
  Dispatcher dispatcher_;
  CommandBridge bridge_;
};

}  // namespace orivane::app
