#include "app/application.h"

#include "app/scripts.h"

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
  window.evaluate_script(navigation_script(*started));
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
  // On Windows this command lets any process take the foreground (AllowSetForegroundWindow with
  // ASFW_ANY) so that a window another program opens for the studio shows in front. X11 and
  // Wayland have no counterpart: the window manager alone decides about focus, and a new window
  // normally gets it. So there is nothing to do here but answer.
  return nlohmann::json(nullptr);
}

}  // namespace orivane::app
