#include "stories/resolve_folder.h"

#include "platform/ascii.h"
#include "platform/files.h"
#include "stories/messages.h"

namespace orivane::stories {
namespace {

constexpr std::string_view kDefaultFolderName = "Orivane";
constexpr std::string_view kOneDrivePrefix = "onedrive";

// Whether a component begins with "onedrive" in any letter case. Folding ASCII letters alone gives
// the same answer as full Unicode lower-casing here: the only non-ASCII characters whose lower
// case starts with an ASCII letter are U+212A KELVIN SIGN (to "k", not in the word) and U+0130
// (to "i" followed by U+0307, whose combining dot then stands where "v" must be).
bool starts_with_onedrive(std::string_view component) {
  return platform::starts_with_ignoring_ascii_case(component, kOneDrivePrefix);
}

// A synced Documents folder would put the stories in the cloud client's hands (placeholders,
// conflicts, quota), so such a Documents folder is passed over for the profile folder.
bool lies_in_onedrive(const platform::Path& folder) {
  for (const platform::Path& component : folder) {
    if (starts_with_onedrive(platform::path_text(component))) return true;
  }
  return false;
}

}  // namespace

Result<platform::Path> resolve_data_dir(const platform::Path& app_data_dir,
                                        const platform::UserFolders& folders) {
  if (auto remembered = read_data_dir_file(app_data_dir)) return *remembered;

  if (!folders.profile) return Error{std::string(kNoDefaultFolderMessage)};
  const platform::Path& documents = folders.documents ? *folders.documents : *folders.profile;
  const platform::Path& base = lies_in_onedrive(documents) ? *folders.profile : documents;
  platform::Path folder = base / kDefaultFolderName;

  if (auto created = platform::make_directories(folder); !created) {
    return Error{default_folder_failed_message(folder, created.error().message)};
  }
  return folder;
}

bool stories_folder_usable(const platform::Path& folder) {
  if (!folder.is_absolute()) return false;
  if (folder.native().find('\0') != platform::Path::string_type::npos) return false;
  return platform::directory_exists(folder);
}

}  // namespace orivane::stories
