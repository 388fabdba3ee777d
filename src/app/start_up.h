// What a start of the program does: the first start runs the start-up thread (launch the backend,
// then the studio and the update routine); a later start hands over to the running copy, whose
// window comes to the front.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
  // Whether the start has been abandoned (the window could not be made): from then on nothing of
  // it runs, neither navigation nor any later step. May be empty (never abandoned).
  std::function<bool()> abandoned;
  // Called once the window has been sent to the studio (the backend is watched from then on);
  // may be empty. The studio's page has not necessarily loaded yet.
  std::function<void()> studio_shown;
  // Called once a failed start's message is on the status page; may be empty.
  std::function<void()> start_failed;
  // The update routine; its outcome is the routine's own business (update.log, page events).
  std::function<void()> check_for_update;
  // Sleeps; answers false to end the update loop (only tests do: in the program the loop ends
  // with the process).
  std::function<bool(std::chrono::seconds)> sleep_for;
};

// Whether this start goes on. The backend starts while the window is made; when the window
// cannot be made, nothing of the start may outlive it: no backend is started from then on, one
// already started is stopped by the usual stop sequence, and no update check runs.
class StartUpGate {
 public:
  // The start-up thread is about to start the backend: false once the start is abandoned, and
  // then it must not. Thread: the start-up thread.
  bool may_start_backend();
  // The launch has returned; whatever it started is in the shared state by now.
  // Thread: the start-up thread.
  void launch_ended();
  // Sleeps for `duration`; false, at once, when the start is or becomes abandoned.
  // Thread: the start-up thread.
  bool sleep_for(std::chrono::nanoseconds duration);

  // The window could not be made. Once a backend start has begun, waits until
  // `backend_recorded` answers true (the child is in the shared state, where the stop finds it)
  // or the launch has returned, at most `wait`; then the caller stops the backend.
  // Thread: main.
  void abandon(const std::function<bool()>& backend_recorded,
               std::chrono::milliseconds wait = std::chrono::seconds(10));
  bool abandoned() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool abandoned_ = false;
  bool backend_starting_ = false;
  bool launch_ended_ = false;
};

// Puts `message` on the status page in the error colour, with the folder button when the message
// reports a missing stories folder. Thread: any.
void show_error(MainWindow& window, std::string_view message);

// The start-up thread: launch the backend, then either show the failure (and what else a failed
// start offers) and end (no update check ever follows a failed start), or send the window to the
// studio and run the update routine 3 seconds later and again 24 hours after each run ends. A
// start abandoned meanwhile ends where it stands.
// Thread: the start-up thread.
void run_start_up(const StartUpSteps& steps, MainWindow& window);

// A later start of the program handed over its arguments and working folder; both are ignored
// and the window comes to the front. `window` is null before the window exists. Thread: main.
void on_second_instance(MainWindow* window, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace orivane::app
