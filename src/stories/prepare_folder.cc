#include "stories/prepare_folder.h"

#include <string>

#include "platform/files.h"
#include "stories/messages.h"

namespace orivane::stories {
namespace {

constexpr std::string_view kInnerFolderName = "Orivane";

}  // namespace

bool has_library_marker(const platform::Path& folder) {
  return platform::regular_file_exists(folder / "archive" / "archive.db");
}

Result<platform::Path> prepare_data_folder(const platform::Path& picked) {
  // A folder with unrelated content (a drive's root, Documents) gets a folder of its own inside
  // it, so the stories never mix with the user's other files.
  const bool use_as_is = platform::directory_is_empty(picked) || has_library_marker(picked);
  platform::Path target = use_as_is ? picked : picked / kInnerFolderName;

  if (auto created = platform::make_directories(target); !created) {
    return Error{folder_creation_failed_message(target, created.error().message)};
  }

  // Proving the folder writable now turns a read-only choice into a message here instead of a
  // backend that fails after the restart.
  const platform::Path check = target / kWriteCheckFileName;
  if (auto written = platform::write_file(check, "ok"); !written) {
    return Error{folder_not_writable_message(target, written.error().message)};
  }
  // A leftover check file is harmless; failing the choice over it would not be.
  (void)platform::remove_file(check);
  return target;
}

}  // namespace orivane::stories
