#include "app/start_up.h"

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
  window.navigate(*started);
  if (steps.studio_shown) steps.studio_shown();
  if (!steps.sleep_for(kFirstUpdateCheckDelay)) return;
  for (;;) {
    steps.check_for_update();
    if (!steps.sleep_for(kUpdateCheckInterval)) return;
  }
}

void on_second_instance(MainWindow* window, const std::vector<std::string>& /*args*/,
                        const std::string& /*cwd*/) {
  if (window != nullptr) window->bring_forward();
}

}  // namespace orivane::app
