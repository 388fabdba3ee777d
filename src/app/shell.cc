#include "app/shell.h"

#include <string_view>
#include <system_error>
#include <thread>

#include "app/messages.h"
#include "app/scripts.h"
#include "page_api/api.h"
#include "backend/messages.h"
#include "platform/foreground.h"
#include "platform/process.h"
#include "updates/install_update.h"
#include "updates/messages.h"
#include "updates/update_state.h"

namespace orivane::app {
namespace {

// Why a start that lost its window launches nothing; no page is left to show it.
constexpr std::string_view kStartAbandoned = "the window could not be made";

updates::UpdaterConfig updater_config(const AppDescription& description,
                                      const ShellServices& services) {
  updates::UpdaterConfig config;
  const UpdaterSettings& settings = description.updater;
  config.endpoint = services.update_endpoint.value_or(
      settings.endpoints.empty() ? std::string() : settings.endpoints.front());
  config.pubkey_base64 = services.update_pubkey.value_or(settings.pubkey);
  config.current_version = description.identity.version;
  config.require_signed_version = settings.require_signed_version;
  config.allow_downgrades = settings.allow_downgrades;
  config.install_mode = settings.install_mode;
  return config;
}

// The kept version beside the program, with its version text; none when its marker holds no
// version (such a folder is neither offered nor removed).
std::optional<platform::KeptInstall> find_kept_install(platform::KeptInstalls* kept_installs) {
  if (kept_installs == nullptr) return std::nullopt;
  auto kept = kept_installs->find();
  if (!kept || !updates::kept_version_from_marker(kept->version_marker)) return std::nullopt;
  return kept;
}

std::optional<std::string> kept_version_text(const std::optional<platform::KeptInstall>& kept) {
  if (!kept) return std::nullopt;
  return updates::kept_version_from_marker(kept->version_marker);
}

CommandResult as_command_result(Result<void> result) {
  if (!result) return result.error();
  return nlohmann::json(nullptr);
}

}  // namespace

Shell::Shell(const AppDescription& description, ShellServices services)
    : description_(description),
      services_(std::move(services)),
      kept_install_(find_kept_install(services_.kept_installs)),
      kept_version_(kept_version_text(kept_install_)),
      page_events_([this](std::string script) { evaluate_in_main(std::move(script)); }),
      update_context_{updater_config(description_, services_),
                      services_.user_folders,
                      description_.identity.identifier,
                      *services_.http,
                      state_.found_update,
                      state_.ready_update,
                      [this](std::string script) { evaluate_in_main(std::move(script)); },
                      description_.identity.product_name,
                      services_.temp_root,
                      services_.shell_arguments,
                      services_.system_root,
                      {},
                      // The update news reaches the page's "tlx-update" listeners as well as its
                      // window event.
                      [this](const nlohmann::json& news) {
                        (void)page_events_.emit("tlx-update", news);
                      },
                      // So does the progress of a download, as "tlx-update-progress".
                      [this](const nlohmann::json& progress) {
                        (void)page_events_.emit("tlx-update-progress", progress);
                      }},
      permissions_(description_),
      workers_(services_.workers),
      dispatcher_(description_.commands, workers_),
      bridge_(permissions_, dispatcher_) {
  register_commands();
  page_api::register_page_api(
      dispatcher_,
      page_api::PageApiContext{description_.identity.product_name, description_.identity.version,
                               description_.identity.identifier, &page_events_,
                               [this]() -> page_api::PageWindow* { return slot_.window(); },
                               services_.working_dir, services_.developer_tools,
                               &page_resources_});
}

void Shell::register_commands() {
  dispatcher_.set_handler("update_ready", [this]() -> CommandResult {
    return updates::update_ready(state_.found_update, state_.ready_update);
  });
  dispatcher_.set_handler("install_update", [this]() -> CommandResult {
    return as_command_result(updates::install_update(
        update_context_, [this] { stop_backend(); }, [this] { restart(); }, installer_launcher_));
  });
  dispatcher_.set_handler("check_for_update", [this]() -> CommandResult {
    return as_command_result(updates::check_for_update(update_context_));
  });
  dispatcher_.set_handler("apply_data_folder", [this]() -> CommandResult {
    return as_command_result(stories::apply_data_folder(
        state_.picked_folder, services_.user_folders, description_.identity.identifier,
        [this] { stop_backend(); }, [this] { restart(); }));
  });
  // A window another program opens for the studio (a file's editor, the browser) shows in front.
  dispatcher_.set_handler("let_open_in_front", []() -> CommandResult {
    platform::let_any_process_take_foreground();
    return nlohmann::json(nullptr);
  });
  // The status page's restart button, after the backend or the studio's page died: the same
  // restart as after a new stories folder, with a new backend and a new launch token.
  dispatcher_.set_handler("restart_program", [this]() -> CommandResult {
    stop_backend();
    restart();
    return nlohmann::json(nullptr);
  });
  // The failed-start page's button: the version an update replaced comes back in place of this
  // one and starts, on the same stories folder.
  dispatcher_.set_handler("go_back_to_previous_version", [this]() -> CommandResult {
    auto version = kept_version_.take_for_going_back();
    if (!version) return version.error();
    stop_backend();
    const Error failed = services_.kept_installs->go_back(*kept_install_, [this] {
      free_page_objects_before_the_end();
      if (services_.release_instance_guard) services_.release_instance_guard();
    });
    if (services_.log) services_.log("going back to " + *version + " failed: " + failed.message);
    return Error{updates::go_back_failed_message(*version, failed.message)};
  });
  dispatcher_.set_handler("choose_data_folder", [this]() -> CommandResult {
    return stories::choose_data_folder(*services_.picker, state_.picked_folder);
  });
}

void Shell::open_externally(const std::string& url) const {
  app::open_externally(url, services_.open_url);
}

namespace {

// Where a download comes from, for the log: its origin, never the full address (which may carry
// a page's secrets).
std::string download_source(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return "(no address)";
  if (parsed->scheme == "blob") parsed = parse_url(parsed->path);
  if (!parsed || parsed->host.empty()) return parsed ? parsed->scheme + ":" : "blob:";
  return origin_of(*parsed);
}

}  // namespace

bool Shell::accept_download(const DownloadRequest& request) const {
  DownloadVerdict verdict = decide_download(request, studio_port());
  if (!verdict.ask_where_to_save && services_.log)
    services_.log("download refused (" + verdict.refusal + "): " + download_source(request.url));
  return verdict.ask_where_to_save;
}

void Shell::choose_download_path(
    const std::string& suggested_name,
    std::function<void(std::optional<platform::Path>, bool)> done) const {
  if (services_.save_dialog == nullptr) {
    done(std::nullopt, false);
    return;
  }
  services_.save_dialog->choose_save_path(
      kSaveDialogTitle, sanitize_download_name(suggested_name),
      [done = std::move(done)](std::optional<platform::Path> chosen) {
        auto destination = chosen ? download_destination(*chosen) : std::nullopt;
        // The dialog asked before replacing the very file chosen, not one whose name was made
        // safe afterwards.
        const bool replace_existing = destination && *destination == *chosen;
        done(std::move(destination), replace_existing);
      });
}

void Shell::handle_page_call(const std::string& window_label,
                             const platform::ui::PageCallSender& sender, const std::string& posted,
                             const std::string& window_url,
                             std::function<void(std::string)> answer) {
  bridge_.handle(window_label, window_url, sender, posted, studio_port(), std::move(answer));
}

StartUpSteps Shell::start_up_steps() {
  StartUpSteps steps;
  steps.launch_backend = [this]() -> Result<std::string> {
    if (services_.start_up_failure) return Error{*services_.start_up_failure};
    if (start_up_gate_.abandoned()) return Error{std::string(kStartAbandoned)};
    backend::LaunchContext context{services_.resource_dir, services_.user_folders,
                                   description_.identity.identifier, description_.identity.version};
    backend::LaunchOptions options;
    options.spawn = [this](const platform::SpawnOptions& spawn) -> Result<platform::SpawnedChild> {
      if (!start_up_gate_.may_start_backend()) return Error{std::string(kStartAbandoned)};
      backend_start_tried_.store(true);
      return platform::spawn_child(spawn);
    };
    auto started = backend::launch_backend(context, state_.backend, options);
    start_up_gate_.launch_ended();
    if (!started) return started.error();
    // The studio's commands are granted to this port alone, known from here on.
    studio_port_.store(started->port);
    return std::move(started->url);
  };
  steps.abandoned = [this] { return start_up_gate_.abandoned(); };
  steps.studio_shown = [this] { watch_backend(); };
  steps.start_failed = [this] {
    // Only a backend that would not start, or ended before it was ready, may be the new
    // version's fault; a missing stories folder or a system failure before it is not, and going
    // back would not mend it.
    if (backend_start_tried_.load()) offer_kept_version();
  };
  steps.check_for_update = [this] { (void)updates::check_for_update(update_context_); };
  steps.sleep_for = [this](std::chrono::seconds duration) {
    return start_up_gate_.sleep_for(duration);
  };
  return steps;
}

void Shell::run_start_up() { app::run_start_up(start_up_steps(), slot_); }

std::optional<std::uint16_t> Shell::studio_port() const {
  const std::uint16_t port = studio_port_.load();
  if (port == 0) return std::nullopt;
  return port;
}

void Shell::stop_backend() {
  stopping_backend_.store(true);
  {
    // Once the watch is gone its callback neither runs nor will: the stop's own end of the
    // backend is not taken for a failure.
    std::lock_guard lock(watch_mutex_);
    backend_watch_.reset();
  }
  backend::stop_backend(state_.backend);
}

void Shell::watch_backend() {
  std::lock_guard lock(watch_mutex_);
  if (stopping_backend_.load()) return;
  state_.backend.with_child([this](std::unique_ptr<platform::ChildProcess>& child) {
    if (child) backend_watch_ = child->watch_exit([this] { on_backend_ended(); });
    return 0;
  });
  if (!backend_watch_ && services_.log) services_.log("the backend cannot be watched");
}

void Shell::on_backend_ended() {
  // First of all, before the main loop runs anything else: no page on that port, which another
  // program may take now, is granted a command again in this run.
  studio_port_.store(0);
  if (stopping_backend_.load()) return;
  // Reaping is quick, but the backend's last lines may take the output reader a moment: the
  // main thread never waits for them.
  auto collect = [this] {
    auto ended = backend::collect_ended_backend(state_.backend);
    if (!ended) return;
    if (services_.log) services_.log(backend::ended_after_start_note(ended->exit_code));
    show_failure_with_restart(
        slot_, backend::stopped_after_start_message(ended->exit_code, ended->log_tail));
    // A backend that ended before its studio ever loaded may be the new version's fault: the
    // version it replaced is still there to go back to.
    offer_kept_version();
  };
  try {
    std::thread(collect).detach();
  } catch (const std::system_error&) {
    collect();
  }
}

void Shell::offer_kept_version() {
  if (auto version = kept_version_.offer_after_failed_start())
    evaluate_in_main(show_go_back_script(updates::go_back_button_text(*version)));
}

void Shell::remove_kept_version() {
  auto removed = services_.kept_installs->remove(*kept_install_);
  if (!removed && services_.log) {
    services_.log(updates::kept_version_not_removed_note(
        kept_version_text(kept_install_).value_or(""), removed.error().message));
  }
}

void Shell::on_web_process_ended() {
  if (web_process_reloads_.reload_allowed()) {
    slot_.reload();
    return;
  }
  show_failure_with_restart(slot_, kWebContentFailedMessage);
}

void Shell::on_exit() {
  free_page_objects_before_the_end();
  stop_backend();
}

void Shell::free_page_objects_before_the_end() { page_resources_.clear(); }

void Shell::restart() {
  free_page_objects_before_the_end();
  services_.restart();
}

Result<void> Shell::LauncherAfterCleanUp::start(const platform::InstallerCommand& command) {
  shell_.free_page_objects_before_the_end();
  return shell_.services_.launcher->start(command);
}

void Shell::LauncherAfterCleanUp::exit_process(int code) {
  shell_.services_.launcher->exit_process(code);
}

void Shell::abandon_start_up() {
  start_up_gate_.abandon([this] { return state_.backend.holds_child(); });
  stop_backend();
}

void Shell::on_second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  app::on_second_instance(slot_.window(), args, cwd);
}

void Shell::evaluate_in_main(std::string script) { slot_.evaluate_script(std::move(script)); }

void Shell::on_new_document(const std::string& url) {
  page_events_.page_changed();
  page_resources_.clear();
  // The studio's page has loaded in the window, served by this run's backend, still running:
  // the new version has shown its studio, and the version it replaced is no longer needed.
  const std::uint16_t port = studio_port_.load();
  if (port == 0 || stopping_backend_.load() || start_up_gate_.abandoned()) return;
  auto address = parse_url(url);
  if (!address || address->scheme != "http" || address->host != "127.0.0.1" ||
      address->port != std::to_string(port))
    return;
  if (!kept_version_.remove_after_studio()) return;
  // Removing a version's folder may take a moment: not on the main thread.
  try {
    std::thread([this] { remove_kept_version(); }).detach();
  } catch (const std::system_error&) {
    remove_kept_version();
  }
}

}  // namespace orivane::app
