// The system's cryptographic random source (getrandom on Linux, BCryptGenRandom on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/result.h"

namespace orivane::platform {

// Fills `out` completely or fails with the OS error text; never returns partial randomness.
// Thread: any.
Result<void> fill_random(std::span<std::uint8_t> out);

}  // namespace orivane::platform
