// Preparing a folder the user picked as the stories folder: made, and proven writable.
#pragma once

#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::stories {

inline constexpr std::string_view kWriteCheckFileName = ".orivane-write-check";

// The folder itself when it is empty or already holds a library, else the folder "Orivane"
// inside it (created when missing); either way proven writable. Fails with the message for the
// page. Thread: any but the main thread.
Result<platform::Path> prepare_data_folder(const platform::Path& picked);

// Whether `folder` holds the library marker: the regular file archive/archive.db (links
// followed). A directory of that name, or one that cannot be examined, does not count.
// Thread: any.
bool has_library_marker(const platform::Path& folder);

}  // namespace orivane::stories
