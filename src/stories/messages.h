// What the stories folder's code tells the user: the status page's messages about the folder, the
// folder picker's title and the errors the folder commands answer the page with. Every text the
// user reads about the stories folder is written here and nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace orivane::stories {

// Every message that reports a missing stories folder starts with these 39 bytes, and no other
// message does; the status page shows its folder button for them alone.
inline constexpr std::string_view kMissingFolderPrefix = "مجلد القصص غير موجود: ";

// Whether `message` reports a missing stories folder (and so offers the folder button).
bool reports_missing_folder(std::string_view message);

// The message shown when the resolved folder is not usable: the prefix, the path kept in its own
// left-to-right order (a NUL shown as U+FFFD), then the advice.
std::string missing_folder_message(const platform::Path& folder);

// The default stories folder could not be created.
std::string default_folder_failed_message(const platform::Path& folder,
                                          std::string_view os_error_text);

// Neither the user's profile folder nor Documents is known, so there is no default folder.
inline constexpr std::string_view kNoDefaultFolderMessage = "unknown path";

// The title of the folder picker.
inline constexpr std::string_view kPickerTitle = "اختار مكان حفظ القصص";

// The folder a picked one is turned into could not be created, or refused a test file.
std::string folder_creation_failed_message(const platform::Path& folder,
                                           std::string_view os_error_text);
std::string folder_not_writable_message(const platform::Path& folder,
                                        std::string_view os_error_text);

// apply_data_folder was called with no folder chosen before.
inline constexpr std::string_view kNothingPickedMessage = "no folder was picked";

}  // namespace orivane::stories
