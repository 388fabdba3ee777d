#include "app/start_up.h"

#include "app/scripts.h"

namespace orivane::app {

bool StartUpGate::may_start_backend() {
  std::lock_guard lock(mutex_);
  if (abandoned_) return false;
  backend_starting_ = true;
  return true;
}

void StartUpGate::launch_ended() {
  {
    std::lock_guard lock(mutex_);
    launch_ended_ = true;
  }
  changed_.notify_all();
}

bool StartUpGate::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return abandoned_; });
}

void StartUpGate::abandon(const std::function<bool()>& backend_recorded,
                          std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
  if (!backend_starting_) return;
  // The child is recorded a moment after it is spawned; the launch does not say when, so look
  // again every few milliseconds (without the lock held while the shared state is asked).
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!launch_ended_ && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    const bool recorded = backend_recorded();
    lock.lock();
    if (recorded) return;
    changed_.wait_for(lock, std::chrono::milliseconds(5), [this] { return launch_ended_; });
  }
}

bool StartUpGate::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

void show_error(MainWindow& window, std::string_view message) {
  for (auto& script : show_error_scripts(message)) window.evaluate_script(std::move(script));
}

void run_start_up(const StartUpSteps& steps, MainWindow& window) {
  auto abandoned = [&steps] { return steps.abandoned && steps.abandoned(); };
  Result<std::string> started = steps.launch_backend();
  // The window failed while the backend started (its readiness may come during the stop's
  // grace): the start is over, whatever the launch answered.
  if (abandoned()) return;
  if (!started) {
    show_error(window, started.error().message);
    if (steps.start_failed) steps.start_failed();
    return;
  }
  window.navigate(*started);
  if (abandoned()) return;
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
