#include <time.h>

#include "platform/system_time.h"

namespace orivane::platform {

std::uint64_t file_time_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A clock set before 1970 still gives a count after 1601; it is never negative here.
  if (now.tv_sec < 0) return kFileTimeUnixEpoch;
  return file_time_from_unix(static_cast<std::uint64_t>(now.tv_sec),
                             static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace orivane::platform
