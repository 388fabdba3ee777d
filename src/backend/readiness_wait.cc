#include "backend/readiness_wait.h"

#include <optional>
#include <thread>

#include "backend/backend_log.h"
#include "backend/messages.h"

namespace orivane::backend {
namespace {

// Once the reader has ended no port can come; a short pause keeps the exit query turns from
// spinning while the deadline still counts.
constexpr std::chrono::milliseconds kClosedChannelPause = 10ms;
// A backend that printed its port and exited at once must still count as ready, and its last
// lines must be in the log before the tail is read: give the reader this long to drain the pipe
// (it can be held open longer by a grandchild of the backend).
constexpr std::chrono::milliseconds kDrainAfterExit = 2s;

}  // namespace

Result<std::uint16_t> wait_for_readiness(ReadinessChannel& channel, Backend& backend,
                                         const platform::Path& log_file,
                                         std::chrono::nanoseconds deadline,
                                         const MonotonicClock& clock) {
  const auto start = clock();
  for (;;) {
    const auto received = channel.receive_for(kReadinessTurn);
    if (received.port) return *received.port;

    // The lock covers the non-blocking query and the removal only.
    const std::optional<int> exit_code =
        backend.with_child([](std::unique_ptr<platform::ChildProcess>& child) {
          std::optional<int> code;
          if (!child) return code;
          auto state = child->try_wait();
          if (state && *state) {
            code = **state;
            child.reset();
          }
          return code;
        });
    if (exit_code) {
      const auto drained = channel.receive_for(kDrainAfterExit);
      if (drained.port) return *drained.port;
      return Error{stopped_during_start_message(*exit_code, backend_log_tail(log_file))};
    }

    if (clock() - start > deadline) {
      return Error{readiness_late_message(deadline, backend_log_tail(log_file))};
    }
    if (received.closed) std::this_thread::sleep_for(kClosedChannelPause);
  }
}

}  // namespace orivane::backend
