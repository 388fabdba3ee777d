// Resolving which folder holds the user's stories at start-up: the one remembered in data_dir.txt,
// else a default folder that is created on the spot; and whether the launch can use it.
#pragma once

#include "platform/paths.h"
#include "platform/result.h"
#include "stories/data_dir_file.h"

namespace orivane::stories {

// The remembered folder (data_dir.txt in `app_data_dir`, trimmed), else the default folder,
// created. Fails with the message for the status page. Thread: any but the main thread.
Result<platform::Path> resolve_data_dir(const platform::Path& app_data_dir,
                                        const platform::UserFolders& folders);

// The launch's missing-folder check: an existing directory (links followed) named by an absolute
// path without a NUL. A relative path would be checked from the shell's working folder but used
// from the backend's, and a NUL would cut the path short where the system reads it; either makes
// the folder unusable. Thread: any.
bool stories_folder_usable(const platform::Path& folder);

}  // namespace orivane::stories
