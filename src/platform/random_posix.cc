/*
 * Fills a buffer from getrandom in as many calls as the kernel needs.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/random.h"

namespace orivane::platform {

Result<void> fill_random(std::span<std::uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // An interrupted call is retried; any other error returns at once.
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    filled += static_cast<size_t>(got);
  }
  return {};
}

}  // namespace orivane::platform
