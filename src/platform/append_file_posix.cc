#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/append_file.h"
#include "platform/os_error.h"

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
  const int fd = static_cast<int>(native_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Result<AppendFile> AppendFile::duplicate() const {
  const int fd = ::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return AppendFile(fd);
}

}  // namespace orivane::platform
