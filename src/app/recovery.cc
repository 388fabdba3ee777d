/*
 * Keeps reload times in a deque as a sliding window. A failure is shown as status page, then error
 * scripts, then the restart button.
 */
#include "app/recovery.h"

#include "app/scripts.h"

namespace orivane::app {

WebProcessReloads::WebProcessReloads(Clock clock) : clock_(std::move(clock)) {}

bool WebProcessReloads::reload_allowed() {
  const auto now = clock_();
  while (!reloads_.empty() && now - reloads_.front() >= kWebProcessReloadSpan) reloads_.pop_front();
  if (reloads_.size() >= kWebProcessReloads) return false;
  reloads_.push_back(now);
  return true;
}

void show_failure_with_restart(MainWindow& window, std::string_view message) {
  window.show_status_page();
  for (auto& script : show_error_scripts(message)) window.evaluate_script(std::move(script));
  window.evaluate_script(std::string(kShowRestartScript));
}

}  // namespace orivane::app
