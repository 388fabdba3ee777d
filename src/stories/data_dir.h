// Which folder holds the user's stories: the one remembered in data_dir.txt, else a default
// folder that is created on the spot.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::stories {

// Every message that reports a missing stories folder starts with these 39 bytes, and no other
// message does; the status page shows its folder button for them alone.
inline constexpr std::string_view kMissingFolderPrefix = "مجلد القصص غير موجود: ";
inline constexpr std::string_view kDataDirFileName = "data_dir.txt";

// The remembered folder (data_dir.txt in `app_data_dir`, trimmed), else the default folder,
// created. Fails with the message for the status page. Thread: any but the main thread.
Result<platform::Path> resolve_data_dir(const platform::Path& app_data_dir,
                                        const platform::UserFolders& folders);

// The message shown when the resolved folder is not an existing directory.
std::string missing_folder_message(const platform::Path& folder);

}  // namespace orivane::stories
