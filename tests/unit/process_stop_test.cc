// stop_child walking its steps against a stand-in child that records what it was asked.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;

// Ends when its stdin closes (if it obeys), or after having been asked to wait `ends_after` in all.
class RecordingChild final : public ChildProcess {
 public:
  // When true, the child ends at the first wait after close_stdin.
  bool obeys_stdin_close = false;
  // Total waiting, summed over wait_for calls, after which the child ends by itself; the default
  // of max means never.
  std::chrono::milliseconds ends_after = std::chrono::milliseconds::max();
  std::vector<std::string> calls;

  // Never reports an exit, so only wait_for answers decide whether the child has ended.
  Result<std::optional<int>> try_wait() override { return std::optional<int>(); }
  bool wait_for(std::chrono::milliseconds timeout) override {
    calls.push_back("wait " + std::to_string(timeout.count()) + "ms");
    waited_ += timeout;
    // Example: with ends_after at 1000ms, two 500ms waits reach 1000ms and the second one returns
    // true.
    return (obeys_stdin_close && stdin_closed_) || waited_ >= ends_after;
  }
  void wait() override { calls.push_back("wait"); }
  void kill() override { calls.push_back("kill"); }
  void end_group() override { calls.push_back("end_group"); }
  void close_stdin() override {
    calls.push_back("close_stdin");
    stdin_closed_ = true;
  }
  std::int64_t id() const override { return 1; }

 private:
  bool stdin_closed_ = false;
  std::chrono::milliseconds waited_{0};
};

// From the expected calls: a wait that sees the child end is followed by end_group and true,
// skipping later steps. A kill is followed by an untimed wait and true, with no end_group. Running
// out of steps gives false with no cleanup, and an empty step list touches nothing.
TEST(StopChild, TakesTheStepsUntilTheChildHasEnded) {
  const StopStep polite[] = {{StopAction::close_stdin}, {StopAction::wait, 6000ms},
                             {StopAction::kill}};
  const StopStep patient[] = {{StopAction::close_stdin}, {StopAction::wait, 500ms},
                              {StopAction::wait, 500ms}};
  const StopStep blunt[] = {{StopAction::kill}};
  struct Case {
    std::string name;
    std::span<const StopStep> steps;
    bool obeys_stdin_close;
    std::chrono::milliseconds ends_after;
    std::vector<std::string> calls;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"leaves on stdin close", polite, true, 1h, {"close_stdin", "wait 6000ms", "end_group"},
       true},
      {"ignores stdin close", polite, false, 1h,
       {"close_stdin", "wait 6000ms", "kill", "wait"}, true},
      {"ends within the second wait", patient, false, 1000ms,
       {"close_stdin", "wait 500ms", "wait 500ms", "end_group"}, true},
      {"outlasts steps without a kill", patient, false, 1h,
       {"close_stdin", "wait 500ms", "wait 500ms"}, false},
      {"killed at once", blunt, true, 1h, {"kill", "wait"}, true},
      {"no steps", {}, true, 0ms, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh child per case, since waited time and stdin state carry over between calls on one
    // child.
    RecordingChild child;
    child.obeys_stdin_close = c.obeys_stdin_close;
    child.ends_after = c.ends_after;
    EXPECT_EQ(stop_child(child, c.steps), c.ended);
    EXPECT_EQ(child.calls, c.calls);
  }
}

}  // namespace
}  // namespace orivane::platform
