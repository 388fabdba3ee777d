// Owner of a POSIX file descriptor; closes it once.
#pragma once

#include <unistd.h>

#include <string_view>

#include "platform/result.h"
#include "platform/scoped_handle.h"

namespace orivane::platform {

struct FileDescriptorTraits {
  using Native = int;
  static constexpr int empty() { return -1; }
  static constexpr bool valid(int fd) { return fd >= 0; }
  static void close(int fd) { ::close(fd); }
};
using ScopedFd = ScopedNativeHandle<FileDescriptorTraits>;

// Writes all of `bytes`, going on after short writes and EINTR.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace orivane::platform
