#include "stories/resolve_folder.h"

#include <cstddef>
#include <optional>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "stories/messages.h"

namespace orivane::stories {
namespace {

constexpr std::string_view kDefaultFolderName = "Orivane";
constexpr std::string_view kOneDrivePrefix = "onedrive";

// The remembered folder, or nothing when the file is missing, unreadable, not UTF-8 or blank.
// Only a regular file of path size is read: a FIFO would block the start for ever and a link to
// a device could be read without end; both count as unreadable.
// A byte-order mark is not white space and stays part of the path: the launch's missing-folder
// check then fails loudly instead of the program silently using another folder.
std::optional<platform::Path> remembered_folder(const platform::Path& app_data_dir) {
  auto content = platform::read_regular_file(app_data_dir / kDataDirFileName, kDataDirFileMaxBytes);
  if (!content || !platform::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view trimmed = platform::trim_unicode_white_space(*content);
  if (trimmed.empty()) return std::nullopt;
  return platform::path_from_utf8(trimmed);
}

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
  if (auto remembered = remembered_folder(app_data_dir)) return *remembered;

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
