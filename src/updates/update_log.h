// update.log: one line per entry, "[filetime=N] message" + LF, where N counts 100-nanosecond
// intervals since 1601-01-01 UTC. The file is opened for appending for each entry; an entry that
// cannot be written is lost without a trace, because logging must never fail an update step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace orivane::updates {

// The file: <app data dir>/logs/update.log. Thread: any.
Result<platform::Path> update_log_path(const platform::UserFolders& folders,
                                       std::string_view identifier);

// One entry, line break included. Line breaks inside the message become spaces, so that an
// entry is always exactly one line.
std::string format_update_log_entry(std::uint64_t file_time, std::string_view message);

// Thread: any.
void append_update_log(const platform::UserFolders& folders, std::string_view identifier,
                       std::string_view message);

}  // namespace orivane::updates
