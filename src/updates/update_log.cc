#include "updates/update_log.h"

#include "platform/files.h"
#include "platform/system_time.h"

namespace orivane::updates {

Result<platform::Path> update_log_path(const platform::UserFolders& folders,
                                       std::string_view identifier) {
  auto data_dir = platform::app_data_dir(folders, identifier);
  if (!data_dir) return data_dir.error();
  return *data_dir / "logs" / "update.log";
}

std::string format_update_log_entry(std::uint64_t file_time, std::string_view message) {
  std::string entry = "[filetime=" + std::to_string(file_time) + "] ";
  for (char c : message) entry += (c == '\n' || c == '\r') ? ' ' : c;
  entry += '\n';
  return entry;
}

void append_update_log(const platform::UserFolders& folders, std::string_view identifier,
                       std::string_view message) {
  const auto path = update_log_path(folders, identifier);
  if (!path) return;
  // The logs folder is made by the backend launch; when it is missing the entry is lost rather
  // than the folder being made here.
  (void)platform::append_to_file(*path,
                                 format_update_log_entry(platform::file_time_now(), message));
}

}  // namespace orivane::updates
