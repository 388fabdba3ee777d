/*
 * The portable InstallerLauncher: start forwards to this system's start_installer, and
 * exit_process calls the injected function and returns, or ends the process through
 * platform::exit_process.
 */
#include "platform/installer_launcher.h"

#include <utility>

#include "platform/restart.h"

namespace orivane::platform {
namespace {

class SystemInstallerLauncher final : public InstallerLauncher {
 public:
  explicit SystemInstallerLauncher(std::function<void(int)> exit_process)
      : exit_process_(std::move(exit_process)) {}

  Result<void> start(const InstallerCommand& command) override { return start_installer(command); }

  void exit_process(int code) override {
    // Set only by tests; then this call returns instead of ending the process.
    if (exit_process_) {
      exit_process_(code);
      return;
    }
    platform::exit_process(code);
  }

 private:
  std::function<void(int)> exit_process_;
};

}  // namespace

std::unique_ptr<InstallerLauncher> make_installer_launcher(std::function<void(int)> exit_process) {
  return std::make_unique<SystemInstallerLauncher>(std::move(exit_process));
}

}  // namespace orivane::platform
