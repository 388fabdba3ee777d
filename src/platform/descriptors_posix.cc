/*
 * Sets close-on-exec on descriptors from 3 upward, with one close_range call where the kernel has
 * it, otherwise by listing /proc/self/fd.
 */
#include "platform/descriptors_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>

namespace orivane::platform {

void mark_descriptors_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: walk the descriptor table.
  DIR* listing = ::opendir("/proc/self/fd");
  if (!listing) return;
  const int listing_fd = ::dirfd(listing);
  while (dirent* entry = ::readdir(listing)) {
    int fd = std::atoi(entry->d_name);
    // The listing's own descriptor is skipped, and the entries "." and ".." read as 0, so they
    // fall below 3.
    if (fd > 2 && fd != listing_fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(listing);
}

}  // namespace orivane::platform
