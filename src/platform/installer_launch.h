// Writing a downloaded installer to disk and starting it. The logic decides the file, the kind and
// the command line; this seam only touches the system.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

struct InstallerCommand {
  Path program;
  // The parameters as separate items, unquoted: the argv after the program on Linux.
  std::vector<std::string> arguments;
  // The same parameters as one Windows command-line text (items quoted by the Windows rules and
  // joined with single spaces), as ShellExecuteW takes them.
  std::string parameters;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts the installer detached from this process (its own session on Linux, no shell in
  // between) and returns once it runs, or fails with the reason it could not be started.
  // Thread: main.
  virtual Result<void> start(const InstallerCommand& command) = 0;
  // Ends this process at once with `code`; no exit handler of the application runs. Returns only
  // when a test has replaced it. Thread: main.
  virtual void exit_process(int code) = 0;
};

// `exit_process` replaces the real process exit (tests); empty means the real one.
// Thread: any.
std::unique_ptr<InstallerLauncher> make_installer_launcher(
    std::function<void(int)> exit_process = {});

// The user's temporary folder ($TMPDIR or /tmp; GetTempPathW on Windows). Thread: any.
Path system_temp_dir();
// The Windows folder named by SYSTEMROOT, where msiexec.exe lives; nothing on Linux or when the
// variable is unset. Thread: any.
std::optional<std::string> system_root();

// Creates a new folder that only this user can enter; an existing path is a failure, so a folder
// planted in a shared temporary folder is never reused. Thread: any.
Result<void> create_private_directory(const Path& path);
// Creates a new file (an existing one is a failure) readable and writable by this user only,
// and also executable when `executable`, and writes `bytes` to it. Thread: any.
Result<void> write_new_private_file(const Path& path, std::string_view bytes, bool executable);

}  // namespace orivane::platform
