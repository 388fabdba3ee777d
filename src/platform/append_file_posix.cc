#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/append_file.h"
#include "platform/os_error.h"
#include "platform/scoped_fd_posix.h"

namespace orivane::platform {

Result<AppendFile> AppendFile::open(const Path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  return AppendFile(fd);
}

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

void AppendFile::close() {
  if (native_ != kInvalid) ::close(static_cast<int>(native_));
  native_ = kInvalid;
}

Result<void> AppendFile::write(std::string_view bytes) const {
  return write_all(static_cast<int>(native_), bytes);
}

Result<AppendFile> AppendFile::duplicate() const {
  const int fd = ::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return AppendFile(fd);
}

}  // namespace orivane::platform
