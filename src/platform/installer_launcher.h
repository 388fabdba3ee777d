// Starting a downloaded installer. The logic decides the file, the kind and the arguments; this
// seam only touches the system.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

struct InstallerCommand {
  Path program;
  // One list for both systems: the argv after the program on Linux; on Windows the command line
  // windows_command_line(arguments) that ShellExecuteW hands the program.
  std::vector<CommandArgument> arguments;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts the installer detached from this process (Linux: its own session, no shell in between;
  // Windows: ShellExecuteW "open", shown) and returns once it runs, or fails with the reason it
  // could not be started. Thread: main.
  virtual Result<void> start(const InstallerCommand& command) = 0;
  // Ends this process at once with `code` (platform::exit_process); no exit handler of the
  // application runs. Returns only when a test has replaced it. Thread: main.
  virtual void exit_process(int code) = 0;
};

// `exit_process` replaces the real process exit (tests); empty means the real one.
// Thread: any.
std::unique_ptr<InstallerLauncher> make_installer_launcher(
    std::function<void(int)> exit_process = {});

// The system's part of InstallerLauncher::start, one per system (installer_launcher_posix.cc,
// installer_launcher_win.cc); the rest of the launcher is portable (installer_launcher.cc).
// Thread: main.
Result<void> start_installer(const InstallerCommand& command);

}  // namespace orivane::platform
