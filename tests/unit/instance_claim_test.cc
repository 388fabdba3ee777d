// The instance guard's start loop over a scripted claim: what each answer of the running copy (or
// its absence) makes of a start. The real claims are tried with real processes in the platform
// tests of each system.
#include "platform/instance_claim.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers try_take() and deliver() from scripts; the last answer of each repeats.
class ScriptedClaim final : public InstanceClaim {
 public:
  // Neither script may be empty, because next() always reads front(). With listening_fails set,
  // becoming the running copy fails after a free claim.
  ScriptedClaim(std::deque<Result<bool>> takes, std::deque<HandOverDelivery> deliveries,
                bool listening_fails)
      : takes_(std::move(takes)),
        deliveries_(std::move(deliveries)),
        listening_fails_(listening_fails) {}

  // Counts the calls so a test can see that the claim was asked again while the loop waited.
  Result<bool> try_take() override {
    ++take_calls;
    return next(takes_);
  }
  // Returns an empty StatePtr. These tests only read the guard's role.
  Result<InstanceGuard::StatePtr> become_running_copy() override {
    if (listening_fails_) return Error{"cannot listen"};
    return InstanceGuard::StatePtr();
  }
  // Records each message so a test can count the deliveries. The deadline argument is ignored.
  HandOverDelivery deliver(std::string_view message, Clock::time_point) override {
    delivered.emplace_back(message);
    return next(deliveries_);
  }

  int take_calls = 0;
  std::vector<std::string> delivered;

 private:
  // The last answer repeats. For example, {kUnreachable, kUnreachable, kAccepted} answers
  // unreachable, unreachable, then accepted on the third call and on every later call.
  template <class T>
  static T next(std::deque<T>& script) {
    T answer = script.front();
    if (script.size() > 1) script.pop_front();
    return answer;
  }

  std::deque<Result<bool>> takes_;
  std::deque<HandOverDelivery> deliveries_;
  bool listening_fails_;
};

using Role = InstanceGuard::Role;
using enum HandOverDelivery;

TEST(InstanceClaim, EachAnswerOfTheRunningCopySettlesTheStart) {
  struct Case {
    const char* name;
    std::deque<Result<bool>> takes;
    std::deque<HandOverDelivery> deliveries;
    Role role;
    std::size_t deliveries_made;
  };
  // Tracing "holder went away": take false, deliver unreachable (1), take false, deliver
  // unreachable (2), take true. This start becomes the running copy after 2 deliveries. The 10s
  // deadline is never reached in these cases.
  const Case cases[] = {
      {"free claim: this start runs", {true}, {kAccepted}, Role::kRunningCopy, 0},
      {"holder takes the arguments", {false}, {kAccepted}, Role::kHandedOver, 1},
      {"holder refuses: no second window", {false}, {kRefused}, Role::kNoAnswer, 1},
      {"holder still starting, then takes them",
       {false},
       {kUnreachable, kUnreachable, kAccepted},
       Role::kHandedOver,
       3},
      {"holder went away: this start takes over",
       {false, false, true},
       {kUnreachable},
       Role::kRunningCopy,
       2},
  };
  for (const Case& c : cases) {
    ScriptedClaim claim(c.takes, c.deliveries, false);
    auto guard = settle_instance_claim(claim, "message", Clock::now() + 10s);
    ASSERT_TRUE(guard) << c.name;
    EXPECT_EQ(guard->role(), c.role) << c.name;
    EXPECT_EQ(claim.delivered, std::vector<std::string>(c.deliveries_made, "message")) << c.name;
  }
}

// Every take is refused and every delivery is unreachable. When the 200ms deadline passes, the
// start ends with kNoAnswer, not with an error.
TEST(InstanceClaim, NobodyAnsweringUntilTheDeadlineEndsTheStartQuietly) {
  ScriptedClaim claim({false}, {kUnreachable}, false);
  auto guard = settle_instance_claim(claim, "message", Clock::now() + 200ms);
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->role(), Role::kNoAnswer);
  // Asked again between the tries, not once only.
  EXPECT_GT(claim.take_calls, 2);
}

// A claim error ends the start with that error in each of these positions: on the first take, on a
// later take, and when listening fails after a free claim.
TEST(InstanceClaim, FailuresOfTheClaimAreReported) {
  {
    ScriptedClaim claim({Error{"lock broken"}}, {kAccepted}, false);
    auto guard = settle_instance_claim(claim, "message", Clock::now() + 10s);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().message, "lock broken");
  }
  {
    // Here the error comes on the second take, after one unreachable delivery.
    ScriptedClaim claim({false, Error{"lock broken"}}, {kUnreachable}, false);
    EXPECT_FALSE(settle_instance_claim(claim, "message", Clock::now() + 10s));
  }
  {
    ScriptedClaim claim({true}, {kAccepted}, true);
    auto guard = settle_instance_claim(claim, "message", Clock::now() + 10s);
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().message, "cannot listen");
  }
}

}  // namespace
}  // namespace orivane::platform
