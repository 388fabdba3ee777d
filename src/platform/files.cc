// The file operations that are the same on every system, over the per-system primitives of
// regular_file.h.
#include "platform/files.h"

#include <vector>

#include "platform/regular_file.h"

namespace orivane::platform {

// Walks up to the first part that exists and makes the rest downwards, one folder at a time, so
// that a failure carries the system's own code for the folder that could not be made.
Result<void> make_directories(const Path& path) {
  if (directory_exists(path)) return {};
  std::vector<Path> missing{path};
  // A root ("/", "C:\", a share) is never made: a drive that is not there fails on the folder
  // below.
  for (Path parent = path.parent_path(); parent.has_relative_path() && parent != missing.back();
       parent = parent.parent_path()) {
    if (anything_at(parent)) break;
    missing.push_back(parent);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
    if (auto made = make_one_directory(*folder); !made) return made;
  return {};
}

}  // namespace orivane::platform
