// data_dir.txt in the application data folder: the stories folder the user chose, remembered for
// the next start. It is read and written here and nowhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::stories {

inline constexpr std::string_view kDataDirFileName = "data_dir.txt";
// data_dir.txt holds one path, and the longest Windows path (32,767 UTF-16 units) is under
// 100 KiB as UTF-8. A longer file holds no path and counts as unreadable.
inline constexpr std::uint64_t kDataDirFileMaxBytes = 128 * 1024;

// The remembered folder (data_dir.txt in `app_data_dir`, trimmed), or nothing when the file is
// missing, unreadable, not UTF-8 or blank. Thread: any.
std::optional<platform::Path> read_data_dir_file(const platform::Path& app_data_dir);

// Replaces data_dir.txt in `app_data_dir` with the text of `folder`: UTF-8, no byte-order mark, no
// line end. `app_data_dir` must exist. Fails with the OS error text alone. Thread: any.
Result<void> write_data_dir_file(const platform::Path& app_data_dir, const platform::Path& folder);

}  // namespace orivane::stories
