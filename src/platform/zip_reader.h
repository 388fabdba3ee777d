// Reading one member out of a zip archive held in memory (libzip). Nothing is written to disk
// here, so no name inside the archive can ever become a path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orivane::platform {

struct ZipMember {
  std::string name;  // as stored in the archive; for choosing, never for writing
  std::string bytes;
};

// The first regular member (in central-directory order) whose name ends, case-insensitively, in
// "." + one of `extensions`. Nothing when there is none. Fails when the archive cannot be read or
// the member unpacks to more than `max_unpacked_bytes` (the size stored in the archive is not
// trusted: reading stops at the bound). Thread: any.
Result<std::optional<ZipMember>> first_zip_member_with_extension(
    std::string_view archive, std::span<const std::string_view> extensions,
    std::uint64_t max_unpacked_bytes);

}  // namespace orivane::platform
