// The second half of the launch: wait for the readiness port, the child's exit or the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "backend/backend_record.h"
#include "backend/output_reader.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::backend {

using namespace std::chrono_literals;

// How long a started backend has to announce its port.
inline constexpr std::chrono::nanoseconds kReadinessDeadline = 90s;
// How often the wait looks whether the backend has ended meanwhile.
inline constexpr std::chrono::milliseconds kReadinessTurn = 300ms;

// The clock the deadline is measured on; tests hand in one of their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The port from the readiness channel, or the "stopped" message (the child ended first; its record
// is taken out of `backend`) or the "late" message (more than `deadline` passed; the child keeps
// running and stays recorded), each with the tail of `log_file`. Thread: the start-up thread.
Result<std::uint16_t> wait_for_readiness(ReadinessChannel& channel, Backend& backend,
                                         const platform::Path& log_file,
                                         std::chrono::nanoseconds deadline,
                                         const MonotonicClock& clock);

}  // namespace orivane::backend
