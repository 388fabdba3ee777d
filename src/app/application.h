// The application's own behaviour around the window "main": the start-up thread, the answer to a
// later start of the program and the command that lets another window come to the front. The
// window itself is reached through MainWindow, so the logic runs in tests without a display.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "platform/result.h"

namespace orivane::app {

// The window "main" as the logic sees it. The window layer implements it.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Evaluates `script` in the page shown in the window, without waiting for or reading a result.
  // Scripts sent before the status page has loaded wait for it; nothing is done once the window
  // is gone. Thread: any.
  virtual void evaluate_script(std::string script) = 0;
  // Sends the window from the status page to `url`, in the status page's place (no history
  // entry leads back); nothing once the window is gone. Thread: any.
  virtual void navigate(std::string url) = 0;
  // Leaves the minimised state, shows the window and gives it the focus, each step regardless of
  // the others' outcome; nothing when the window is gone. Thread: main.
  virtual void bring_forward() = 0;
};

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{3};
inline constexpr std::chrono::seconds kUpdateCheckInterval{24 * 60 * 60};

// What the start-up thread does, handed in so that tests can stand in for the backend, the
// update routine and the clock.
struct StartUpSteps {
  // The studio URL, or the message for the status page.
  std::function<Result<std::string>()> launch_backend;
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

// The status page's message when the single-instance guard cannot be set up (`reason` says why).
// Without the guard a later start would run a second backend on the same stories folder, so this
// start runs none: it shows this instead.
std::string instance_guard_failed_message(std::string_view reason);

// A later start of the program handed over its arguments and working folder; both are ignored
// and the window comes to the front. `window` is null before the window exists. Thread: main.
void on_second_instance(MainWindow* window, const std::vector<std::string>& args,
                        const std::string& cwd);

// Always null. Thread: main.
CommandResult let_open_in_front();

}  // namespace orivane::app
