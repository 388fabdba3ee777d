// What the single-instance guard promises on every system, as cases that each system's test runs
// with its own helper processes (tests/platform/instance_guard_test.cc on Linux,
// tests/windows/instance_guard_test.cc on Windows).
#pragma once

#include <string>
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

}  // namespace orivane::testing
