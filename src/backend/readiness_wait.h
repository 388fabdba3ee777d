// The second half of the launch: wait for the readiness port, the child's exit or the deadline.
#pragma once

#include <chrono>
#include <cstdint>

#include "backend/backend.h"
#include "backend/output_reader.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::backend {

// The port from the readiness channel, or the "stopped" message (the child ended first; its record
// is taken out of `backend`) or the "late" message (more than `deadline` passed; the child keeps
// running and stays recorded), each with the tail of `log_file`. Thread: the start-up thread.
Result<std::uint16_t> wait_for_readiness(ReadinessChannel& channel, Backend& backend,
                                         const platform::Path& log_file,
                                         std::chrono::nanoseconds deadline,
                                         const MonotonicClock& clock);

}  // namespace orivane::backend
