// What owning the handle means, the same on every system; opening, writing and closing are each
// system's (append_file_posix.cc, append_file_win.cc).
#include "platform/append_file.h"

#include <utility>

namespace orivane::platform {

AppendFile::AppendFile(AppendFile&& other) noexcept
    : native_(std::exchange(other.native_, kInvalid)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, kInvalid);
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

}  // namespace orivane::platform
