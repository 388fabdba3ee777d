#include "stories/prepare_folder.h"

#include <string>

#include "platform/files.h"
#include "stories/messages.h"
#include "stories/resolve_folder.h"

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

Result<void> write_data_dir_file(const platform::Path& app_data_dir, const platform::Path& folder) {
  // Atomic replacement: a crash half-way must leave the old folder remembered, never an empty or
  // cut-off path that would send the next start to some other folder.
  return platform::write_file_atomically(app_data_dir / kDataDirFileName,
                                         platform::path_text(folder));
}

}  // namespace orivane::stories
