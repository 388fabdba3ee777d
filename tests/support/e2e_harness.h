// Runs the test build of the program (orivane-e2e) for real: under its own Xvfb display, from a
// temporary install folder with a fake backend and test pages beside it, with a temporary home.
// Tests read back what the page shows through the test build's probe file and act on the page
// through its drive file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace orivane::testing {

// How long a test waits for something the program is expected to do. It only keeps a broken
// program from hanging the suite; no test measures time with it.
inline constexpr std::chrono::seconds kE2eDeadline{60};

struct ShellSetup {
  // The fake backend (tests/helpers/e2e_backend.py) is installed as backend/run_server.
  bool install_backend = true;
  // Written to data_dir.txt in the application data folder before the start.
  std::optional<std::string> data_dir_txt{};
  // What the scripted folder picker answers: "cancel" or a folder.
  std::string pick = "cancel";
  // NAME=value entries added to the program's environment, after (and so over) the defaults;
  // "NAME=" switches a test seam off.
  std::vector<std::string> environment{};
  // A window manager (openbox) runs on the display while this install lives, for tests of
  // what only a window manager does: frames, maximising.
  bool window_manager = false;
  // A program installed elsewhere (by its own installer) to start instead of a copy of the test
  // build; nothing is copied then, and the backend and studio are the ones installed with it.
  std::optional<std::filesystem::path> program{};
};

class ShellInstall {
 public:
  explicit ShellInstall(ShellSetup setup = {});
  // Kills every program started here that still runs.
  ~ShellInstall();
  ShellInstall(const ShellInstall&) = delete;
  ShellInstall& operator=(const ShellInstall&) = delete;

  // Starts the program with `args`; every start shares this install and home.
  pid_t start(const std::vector<std::string>& args = {});

  // The page as the probe last saw it, once `ready` holds for it. Fails the test (and returns
  // the last probe) when the deadline passes.
  nlohmann::json wait_for_page(const std::function<bool(const nlohmann::json&)>& ready);
  // Waits until `ready` holds for the backend's record (lines "start …" / "stop …").
  std::vector<std::string> wait_for_backend_record(
      const std::function<bool(const std::vector<std::string>&)>& ready);
  // Waits until `ready` holds for the lines the program wrote to its standard output and error.
  std::vector<std::string> wait_for_shell_log(
      const std::function<bool(const std::vector<std::string>&)>& ready);
  // Waits until `count` URLs were handed to the browser.
  std::vector<std::string> wait_for_opened_urls(std::size_t count);
  // Evaluates `script` (one line) in the page, as a user's action.
  void drive(std::string_view script);

  // Runs an X client (xdotool, wmctrl, xprop) with `argv` on the test display and returns what
  // it printed; "" when it fails.
  std::string run_on_display(const std::vector<std::string>& argv) const;
  // The X window (as xdotool names it) of the program started as `pid`, once it is shown.
  std::string window_of(pid_t pid) const;
  // Gives the window of the program started last the keyboard focus and presses `key` there
  // (an xdotool key name such as "Return"), as the user's keyboard does.
  void press_key(std::string_view key);

  // The exit status of `pid`, or nullopt when it did not end before the deadline or was killed.
  std::optional<int> wait_for_exit(pid_t pid);

  std::vector<std::string> backend_record() const;
  std::vector<std::string> opened_urls() const;
  std::filesystem::path app_data_dir() const;
  const TempDir& temp() const { return temp_; }
  // The environment every start gets: the temporary home and display, and the test seams.
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  TempDir temp_;
  ShellSetup setup_;
  std::vector<std::string> environment_;
  std::vector<pid_t> started_;
  pid_t window_manager_ = -1;
};

// Lines of a text file, without their line ends.
std::vector<std::string> read_lines(const std::filesystem::path& file);

// Runs `body` (one line of script, which may await) in the shown page and waits until it has
// stored its outcome in window.orivaneProbe[key]. Answers what `body` returned, or
// {"rejection": text} when it threw.
nlohmann::json run_in_page(ShellInstall& shell, const std::string& key, const std::string& body);

}  // namespace orivane::testing
