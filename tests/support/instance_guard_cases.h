// What the single-instance guard promises on every system, as cases that each system's test runs
// with its own helper processes (tests/platform/instance_guard_test.cc on Linux,
// tests/windows/instance_guard_test.cc on Windows).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/instance_guard.h"

namespace orivane::testing {

// A later start's arguments, each of which must reach the running copy as it was given: blanks,
// quotes, backslashes, an empty one, a line break, text beyond any code page, an address.
inline const std::vector<std::string> kHandOverArguments = {"plain",
                                                            "two words",
                                                            "say \"hi\"",
                                                            "C:\\my folder\\",
                                                            "",
                                                            "قصة.story",
                                                            "--flag=x",
                                                            "line\nbreak",
                                                            "https://example.com/?a=1&b=2"};

// What holds the guard when a later start comes.
enum class Holder {
  kNobody,
  kServingCopy,  // another process, taking hand-overs
  kSilentCopy,   // another process that holds the guard and never answers
  kKilledCopy,   // another process that held it and was killed
  kReleased,     // this process, which took it and released it
};

struct HolderCase {
  const char* name;
  Holder holder;
  platform::InstanceGuard::Role later_start;
};

inline const HolderCase kHolderCases[] = {
    {"nobody holds it: the start runs", Holder::kNobody,
     platform::InstanceGuard::Role::kRunningCopy},
    {"a running copy takes the start", Holder::kServingCopy,
     platform::InstanceGuard::Role::kHandedOver},
    {"a holder that never answers still keeps a second window away", Holder::kSilentCopy,
     platform::InstanceGuard::Role::kNoAnswer},
    {"a killed holder leaves the guard free", Holder::kKilledCopy,
     platform::InstanceGuard::Role::kRunningCopy},
    {"a released guard lets the next start run", Holder::kReleased,
     platform::InstanceGuard::Role::kRunningCopy},
};

// Runs one case in `place`: `start_copy(mode)` starts a copy of the test program as a start of the
// shell there, serving hand-overs ("serve") or never answering ("silent"), and answers something
// whose read_line() gives the copy's role; `kill_copy` ends it at once. A start facing a silent
// holder waits `silent_deadline`.
template <class StartCopy, class KillCopy>
void expect_later_start(const HolderCase& c, const platform::InstancePlace& place,
                        StartCopy start_copy, KillCopy kill_copy,
                        std::chrono::milliseconds silent_deadline) {
  using platform::acquire_instance_guard;
  constexpr std::string_view kIdentifier = "com.orivane.app";
  std::optional<decltype(start_copy(std::string()))> holder;
  if (c.holder == Holder::kServingCopy || c.holder == Holder::kSilentCopy ||
      c.holder == Holder::kKilledCopy) {
    holder.emplace(start_copy(c.holder == Holder::kServingCopy ? "serve" : "silent"));
    ASSERT_EQ(holder->read_line(), "running-copy") << c.name;
    if (c.holder == Holder::kKilledCopy) {
      kill_copy(*holder);
      holder.reset();
    }
  }
  if (c.holder == Holder::kReleased) {
    auto first = acquire_instance_guard(kIdentifier, place);
    ASSERT_TRUE(first && first->is_running_copy()) << c.name;
    first->release();
    first->release();  // twice is harmless
    EXPECT_FALSE(first->accept_hand_over(std::chrono::milliseconds(0))) << c.name;
  }
  const auto deadline =
      c.holder == Holder::kSilentCopy ? silent_deadline : std::chrono::milliseconds(10'000);
  auto later = acquire_instance_guard(kIdentifier, place, deadline);
  ASSERT_TRUE(later) << c.name << ": " << later.error().message;
  EXPECT_EQ(later->role(), c.later_start) << c.name;
  if (holder) kill_copy(*holder);
}

}  // namespace orivane::testing
