#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <ntsecapi.h>

#include <algorithm>

#include "platform/os_error.h"
#include "platform/random.h"

namespace orivane::platform {

Result<void> fill_random(std::span<std::uint8_t> out) {
  // Each call takes at most a ULONG's worth; larger requests go in turns.
  constexpr std::size_t kMostPerCall = 1u << 30;
  for (std::size_t filled = 0; filled < out.size();) {
    const auto count = static_cast<ULONG>(std::min(out.size() - filled, kMostPerCall));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data() + filled, count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // The system-preferred generator is missing on some stripped-down systems; the older
    // interface reaches the same generator.
    if (status < 0 && !::RtlGenRandom(out.data() + filled, count))
      return system_error(::GetLastError());
    filled += count;
  }
  return {};
}

}  // namespace orivane::platform
