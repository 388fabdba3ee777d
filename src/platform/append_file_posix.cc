/*
 * Backs AppendFile with POSIX descriptors: open asks for O_APPEND so every write goes to the
 * file's end, and close resets native_ so that closing twice does nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/os_error.h"
#include "platform/scoped_fd_posix.h"

namespace orivane::platform {

Result<AppendFile> AppendFile::open(const Path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  return AppendFile(fd);
}

void AppendFile::close() {
  if (native_ != kInvalid) ::close(static_cast<int>(native_));
  native_ = kInvalid;
}

Result<void> AppendFile::write(std::string_view bytes) const {
  return write_all(static_cast<int>(native_), bytes);
}

Result<AppendFile> AppendFile::duplicate() const {
  // The copy shares the original's open file and its append mode, and is close-on-exec like it.
  const int fd = ::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  return AppendFile(fd);
}

}  // namespace orivane::platform
