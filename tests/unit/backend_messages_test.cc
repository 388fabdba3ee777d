/*
 * Tests the backend's error texts. Exit codes print in decimal when zero or above, and as the hex
 * of their 32-bit pattern when negative. Each message is checked only for its listed parts
 * appearing in order, so the wording around those parts is not pinned here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "backend/messages.h"
#include "backend/readiness_wait.h"

namespace orivane::backend {
namespace {

using namespace std::chrono_literals;

// -1 prints as 0xffffffff and the smallest int32 as 0x80000000: the two's-complement bits of the
// negative value, in lowercase hex.
TEST(ExitStatusText, DecimalOrHexForNegativeCodes) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "exit code: 0"},
      {3, "exit code: 3"},
      {137, "exit code: 137"},
      {2147483647, "exit code: 2147483647"},
      {-1, "exit code: 0xffffffff"},
      {static_cast<std::int32_t>(0xC0000005), "exit code: 0xc0000005"},
      {-2147483647 - 1, "exit code: 0x80000000"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(exit_status_text(code), text) << code;
}

// Each message carries what it is made with (a path, the system's text, the exit status, the
// log's tail) in order, and the tail last, after an empty line.
TEST(Messages, CarryTheirPartsInOrderAndTheTailLast) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> parts;
  };
  // A readiness delay is shown in whole seconds, rounded up: 1500ms shows as 2, and
  // kReadinessDeadline shows as 90.
  const Case cases[] = {
      {"files missing", backend_files_missing_message("/opt/orivane"), {" /opt/orivane"}},
      {"program missing",
       program_missing_message("/opt/orivane/backend/run_server"),
       {" /opt/orivane/backend/run_server"}},
      {"start failed",
       start_failed_message("/b/run_server", "Permission denied (os error 13)"),
       {"/b/run_server", "Permission denied (os error 13)"}},
      {"token failed",
       token_failed_message("No entropy (os error 38)"),
       {"No entropy (os error 38)"}},
      {"stopped during start",
       stopped_during_start_message(-1, "a\nb"),
       {exit_status_text(-1), ".\n\na\nb"}},
      {"stopped after start",
       stopped_after_start_message(3, "tail"),
       {exit_status_text(3), ".\n\ntail"}},
      {"late, at the launch's deadline",
       readiness_late_message(kReadinessDeadline, "tail"),
       {" 90 ", ".\n\ntail"}},
      {"late, part of a second counts whole", readiness_late_message(1500ms, ""), {" 2 ", ".\n\n"}},
  };
  for (const Case& c : cases) {
    // at moves past each part once it is found, so the parts must occur in the listed order and
    // cannot overlap. The check after the loop then requires the last part to end the message.
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      const std::size_t found = c.message.find(part, at);
      ASSERT_NE(found, std::string::npos) << c.name << ": " << part << " in " << c.message;
      at = found + part.size();
    }
    EXPECT_EQ(at, c.message.size()) << c.name << ": the last part ends the message";
  }
}

}  // namespace
}  // namespace orivane::backend
