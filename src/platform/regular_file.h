// The per-system primitive under read_regular_file and read_file_end (files.h): a regular file
// opened for reading, with its size and reads at an offset. The size policy of both readers is
// written once over it, in regular_file.cc. Not a seam: only the files_* implementations use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

class RegularFile {
 public:
  virtual ~RegularFile() = default;
  // The size when the file was opened.
  virtual std::uint64_t size() const = 0;
  // Up to `limit` bytes from `offset` on; fewer when the file ends first.
  virtual Result<std::string> read_at(std::uint64_t offset, std::uint64_t limit) = 0;
};

// Opens `path` for reading; anything but a regular file (a folder, a device, a pipe) is refused
// before a read could block or run on for ever. Thread: any.
Result<std::unique_ptr<RegularFile>> open_regular_file(const Path& path);

}  // namespace orivane::platform
