#include "stories/data_dir_file.h"

#include "platform/files.h"
#include "platform/utf8.h"

namespace orivane::stories {

// Only a regular file of path size is read: a FIFO would block the start for ever and a link to
// a device could be read without end; both count as unreadable.
// A byte-order mark is not white space and stays part of the path: the launch's missing-folder
// check then fails loudly instead of the program silently using another folder.
std::optional<platform::Path> read_data_dir_file(const platform::Path& app_data_dir) {
  auto content = platform::read_regular_file(app_data_dir / kDataDirFileName, kDataDirFileMaxBytes);
  if (!content || !platform::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view trimmed = platform::trim_unicode_white_space(*content);
  if (trimmed.empty()) return std::nullopt;
  return platform::path_from_utf8(trimmed);
}

Result<void> write_data_dir_file(const platform::Path& app_data_dir, const platform::Path& folder) {
  // Atomic replacement: a crash half-way must leave the old folder remembered, never an empty or
  // cut-off path that would send the next start to some other folder.
  return platform::write_file_atomically(app_data_dir / kDataDirFileName,
                                         platform::path_text(folder));
}

}  // namespace orivane::stories
