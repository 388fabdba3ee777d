#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/descriptors_posix.h"
#include "platform/installer_launcher.h"
#include "platform/os_error.h"
#include "platform/scoped_fd_posix.h"
#include "platform/spawn_posix.h"

extern char** environ;

namespace orivane::platform {
namespace {

constexpr int kBusyRetries = 50;
constexpr useconds_t kBusyPauseMicroseconds = 20000;

}  // namespace

Result<void> start_installer(const InstallerCommand& command) {
  std::vector<std::string> items = argument_texts(command.arguments);
  items.insert(items.begin(), command.program.native());
  std::vector<char*> argv;
  for (std::string& item : items) argv.push_back(item.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  // The installer, and the program it starts again, begin with the default signals, as the
  // backend does. Its own session: it must outlive this process and not share its terminal.
  if (auto set = start_with_default_signals(attributes, POSIX_SPAWN_SETSID); !set) return set;
  SpawnFileActions actions;
  // The installer reads nothing from us; our stdin may be a pipe that is about to close.
  if (int error =
          posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      error != 0)
    return os_error(error);
  // The installer gets only 0-2, as the backend and a restart do. It runs on when this process
  // has ended, and this process ends either way (the install started, or a restart that marks
  // them all the same), so marking ours here costs nothing.
  mark_descriptors_close_on_exec();
  pid_t child = 0;
  // glibc's posix_spawn reports a failed exec (missing file, no execute right, bad format) as
  // its own return value, so a child that never ran is never taken for a started installer.
  int error = 0;
  for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
    error = posix_spawn(&child, command.program.c_str(), actions.get(), attributes.get(),
                        argv.data(), environ);
    if (error != ETXTBSY) break;
    // A child forked by another thread may still hold the just-written file open until its
    // own exec closes it; that passes within moments.
    ::usleep(kBusyPauseMicroseconds);
  }
  if (error != 0) return os_error(error);
  return {};
}

}  // namespace orivane::platform
