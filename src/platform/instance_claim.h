// The per-system half of the instance guard's start: the claim that one copy holds at a time, how
// the holder starts taking hand-overs, and how a later start reaches it (instance_guard_posix.cc:
// a lock file and a socket; instance_guard_win.cc: a mutex, a window and a pipe). The loop that
// takes the claim or hands over is written once over it, in instance_guard.cc. Not a seam:
// nothing outside the guard's files and its tests includes it.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/instance_guard.h"
#include "platform/result.h"

namespace orivane::platform {

enum class HandOverDelivery {
  kAccepted,     // the running copy took the hand-over
  kRefused,      // someone answered but did not take it (or not in time)
  kUnreachable,  // nobody takes hand-overs: the holder is still starting, or going away
};

class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  // Takes the claim unless a living copy holds it; what a copy that died left behind counts as
  // free. false: another copy holds it.
  virtual Result<bool> try_take() = 0;
  // With the claim taken: starts taking hand-overs. On failure the claim is given up again.
  virtual Result<InstanceGuard::StatePtr> become_running_copy() = 0;
  // Hands the encoded hand-over to the copy that holds the claim, waiting at most until
  // `deadline` for its answer.
  virtual HandOverDelivery deliver(std::string_view message,
                                   std::chrono::steady_clock::time_point deadline) = 0;
};

// This system's claim for `identifier` at `place`, opened but not taken. Errors: the meeting place
// is unsafe or cannot be set up. Thread: main.
Result<std::unique_ptr<InstanceClaim>> open_instance_claim(std::string_view identifier,
                                                           const InstancePlace& place);

// Takes the claim, or hands `message` over to its holder; when nobody answers, tries to take the
// claim again (the holder may be going away) until `deadline`. Exposed for the tests of the loop.
// Thread: main.
Result<InstanceGuard> settle_instance_claim(InstanceClaim& claim, std::string_view message,
                                            std::chrono::steady_clock::time_point deadline);

}  // namespace orivane::platform
