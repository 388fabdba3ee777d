/*
 * Prepares posix_spawn attributes so that the child starts with every signal at its default and
 * none blocked.
 */
#include "platform/spawn_posix.h"

#include "platform/os_error.h"

namespace orivane::platform {

Result<void> start_with_default_signals(SpawnAttributes& attributes, short extra_flags) {
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  // The full set resets every signal in the child, SIGPIPE included.
  if (int error = posix_spawnattr_setsigdefault(attributes.get(), &all_signals); error != 0)
    return os_error(error);
  if (int error = posix_spawnattr_setsigmask(attributes.get(), &no_signals); error != 0)
    return os_error(error);
  // setflags replaces earlier flags, so a caller's own flags must come through extra_flags.
  const auto flags =
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extra_flags);
  if (int error = posix_spawnattr_setflags(attributes.get(), flags); error != 0)
    return os_error(error);
  return {};
}

}  // namespace orivane::platform
