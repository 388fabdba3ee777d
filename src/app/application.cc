/*
 * Runs the app's behaviour around the main window through MainWindow: errors reach the status page
 * as scripts, start-up launches the backend and then loops update checks, and a later start of the
 * program only brings the window forward.
 */
#include "app/application.h"

#include "app/scripts.h"
#include "platform/foreground.h"

namespace orivane::app {

void show_error(MainWindow& window, std::string_view message) {
  for (auto& script : show_error_scripts(message)) window.evaluate_script(std::move(script));
}

void run_start_up(const StartUpSteps& steps, MainWindow& window) {
  Result<std::string> started = steps.launch_backend();
  if (!started) {
    show_error(window, started.error().message);
    return;
  }
  window.navigate(*started);
  // A false answer here ends the thread before any update check; otherwise the first check runs
  // after 3 seconds and each later one 24 hours after the previous check returns.
  if (!steps.sleep_for(kFirstUpdateCheckDelay)) return;
  for (;;) {
    steps.check_for_update();
    if (!steps.sleep_for(kUpdateCheckInterval)) return;
  }
}

std::string instance_guard_failed_message(std::string_view reason) {
  return "تعذّر التأكد من أن البرنامج غير مفتوح مرة ثانية، لذلك لم يبدأ: " + std::string(reason);
}

void on_second_instance(MainWindow* window, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  if (window != nullptr) window->bring_forward();
}

CommandResult let_open_in_front() {
  // A window another program opens for the studio (a file's editor, the browser) shows in front.
  platform::let_any_process_take_foreground();
  return nlohmann::json(nullptr);
}

}  // namespace orivane::app
