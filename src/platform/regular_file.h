// The per-system primitives under files.h: a regular file opened for reading, with its size and
// reads at an offset, under read_regular_file and read_file_end; one folder made, under
// make_directories. The size policy of the readers and the walk over missing parents are written
// once over them, in regular_file.cc and files.cc. Not a seam: only the files_* implementations
// use it.
#pragma once

#include <cstddef>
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
  // Reads at most `size` bytes at `offset` into `into`: how many it read, 0 at the file's end.
  virtual Result<std::size_t> read_some_at(std::uint64_t offset, char* into, std::size_t size) = 0;

  // Up to `limit` bytes from `offset` on; fewer when the file ends first.
  Result<std::string> read_at(std::uint64_t offset, std::uint64_t limit);
};

// Opens `path` for reading; anything but a regular file (a folder, a device, a pipe) is refused
// before a read could block or run on for ever. Thread: any.
Result<std::unique_ptr<RegularFile>> open_regular_file(const Path& path);

// Makes the folder `path`, whose parent exists. A folder already there is success; anything else
// fails with the system's own code. Thread: any.
Result<void> make_one_directory(const Path& path);
// Whether anything at all is at `path` (a link is looked at itself). Thread: any.
bool anything_at(const Path& path);

}  // namespace orivane::platform
