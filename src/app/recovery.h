// What the shell does when something the studio stands on dies while it is shown: the backend (the
// status page comes back with the reason and a button that restarts the program) or the webview's
// content process (the studio is loaded again, within limits).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"

namespace orivane::app {

inline constexpr std::size_t kWebProcessReloads = 3;
inline constexpr std::chrono::seconds kWebProcessReloadSpan{60};

// Counts the reloads of the studio after its web content process died. A page that takes the
// process down each time it loads would otherwise be loaded again and again: after 3 reloads
// within 60 s the next death is answered with the status page instead.
class WebProcessReloads {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit WebProcessReloads(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // One more death: true when the studio may be reloaded (the reload is counted), false when 3
  // reloads happened within the last 60 s. Thread: main.
  bool reload_allowed();

 private:
  Clock clock_;
  std::deque<std::chrono::steady_clock::time_point> reloads_;
};

// Sends the window back to the status page with `message` in the error colour and the button that
// restarts the program. Thread: any.
void show_failure_with_restart(MainWindow& window, std::string_view message);

}  // namespace orivane::app
