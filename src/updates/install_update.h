// Installing the release that the update routine has made ready.
#pragma once

#include <functional>

#include "platform/installer_launcher.h"
#include "updates/installer_command.h"
#include "updates/updater.h"

namespace orivane::updates {

// The self-updater's install step: verifies the bytes again, writes the installer (unpacking a
// zip archive first) into a new private folder under `context.temp_root`, and starts it. On
// success it ends the process through `launcher.exit_process(0)`; it returns only on failure (or
// when a test's launcher returns from exit_process). Thread: main.
Result<void> install_release(const UpdateContext& context, const DownloadedUpdate& update,
                             platform::InstallerLauncher& launcher);

// The `install_update` command. Takes the ready release out (failing with "no update is ready"
// when there is none, with nothing else done), logs "installing V", calls `stop_backend` and waits
// for it, then installs. On a failed install it logs "install failed: " + the reason and calls
// `restart`, which does not return in the program; the reason is returned if it does.
// Thread: main.
Result<void> install_update(UpdateContext& context, const std::function<void()>& stop_backend,
                            const std::function<void()>& restart,
                            platform::InstallerLauncher& launcher);

}  // namespace orivane::updates
