// The instance guard's start, the same on every system: take the claim, or hand this start's
// arguments to the copy that holds it, over each system's InstanceClaim.
#include "platform/instance_guard.h"

#include <algorithm>
#include <thread>

#include "platform/instance_claim.h"
#include "platform/program_arguments.h"

namespace orivane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a start waits before asking again while nobody takes hand-overs.
constexpr auto kRetryPause = std::chrono::milliseconds(50);

HandOver own_hand_over() {
  HandOver over;
  std::vector<std::string> args = program_arguments();
  if (!args.empty()) over.args.assign(args.begin() + 1, args.end());
  if (auto cwd = current_dir()) over.cwd = std::move(*cwd);
  return over;
}

}  // namespace

InstanceGuard::InstanceGuard(Role role, StatePtr state) : role_(role), state_(std::move(state)) {}
InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    release();
    role_ = other.role_;
    state_ = std::move(other.state_);
  }
  return *this;
}
InstanceGuard::~InstanceGuard() { release(); }

Result<InstanceGuard> settle_instance_claim(InstanceClaim& claim, std::string_view message,
                                            Clock::time_point deadline) {
  auto become_running_copy = [&]() -> Result<InstanceGuard> {
    auto state = claim.become_running_copy();
    if (!state) return state.error();
    return InstanceGuard(InstanceGuard::Role::kRunningCopy, std::move(*state));
  };
  auto taken = claim.try_take();
  if (!taken) return taken.error();
  if (*taken) return become_running_copy();
  for (;;) {
    switch (claim.deliver(message, deadline)) {
      case HandOverDelivery::kAccepted:
        return InstanceGuard(InstanceGuard::Role::kHandedOver, nullptr);
      case HandOverDelivery::kRefused:
        return InstanceGuard(InstanceGuard::Role::kNoAnswer, nullptr);
      case HandOverDelivery::kUnreachable:
        break;
    }
    // Nobody takes hand-overs: the holder is still starting, or it is going away. In the second
    // case the claim comes free and this start takes over rather than being lost.
    taken = claim.try_take();
    if (!taken) return taken.error();
    if (*taken) return become_running_copy();
    if (Clock::now() >= deadline) return InstanceGuard(InstanceGuard::Role::kNoAnswer, nullptr);
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
  }
}

Result<InstanceGuard> acquire_instance_guard(std::string_view identifier,
                                             const InstancePlace& place,
                                             std::chrono::milliseconds deadline_after) {
  const auto deadline = Clock::now() + deadline_after;
  auto claim = open_instance_claim(identifier, place);
  if (!claim) return claim.error();
  return settle_instance_claim(**claim, encode_hand_over(own_hand_over()), deadline);
}

}  // namespace orivane::platform
