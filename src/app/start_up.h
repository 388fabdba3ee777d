// What a start of the program does: the first start runs the start-up thread (launch the backend,
// then the studio and the update routine); a later start hands over to the running copy, whose
// window comes to the front.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "platform/result.h"

namespace orivane::app {

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{3};
inline constexpr std::chrono::seconds kUpdateCheckInterval{24 * 60 * 60};

// What the start-up thread does, handed in so that tests can stand in for the backend, the
// update routine and the clock.
struct StartUpSteps {
  // The studio URL, or the message for the status page.
  std::function<Result<std::string>()> launch_backend;
  // Called once the window has been sent to the studio (the backend is watched from then on);
  // may be empty.
  std::function<void()> studio_shown;
  // The update routine; its outcome is the routine's own business (update.log, page events).
  std::function<void()> check_for_update;
  // Sleeps; answers false to end the update loop (only tests do: in the program the loop ends
  // with the process).
  std::function<bool(std::chrono::seconds)> sleep_for;
};

// Puts `message` on the status page in the error colour, with the folder button when the message
// reports a missing stories folder. Thread: any.
void show_error(MainWindow& window, std::string_view message);

// The start-up thread: launch the backend, then either show the failure and end (no update check
// ever follows a failed start), or send the window to the studio and run the update routine
// 3 seconds later and again 24 hours after each run ends. Thread: the start-up thread.
void run_start_up(const StartUpSteps& steps, MainWindow& window);

// A later start of the program handed over its arguments and working folder; both are ignored
// and the window comes to the front. `window` is null before the window exists. Thread: main.
void on_second_instance(MainWindow* window, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace orivane::app
