// The reloads of the studio after its web content process died, against a clock the test moves,
// and what the window is asked to do when the shell gives up.
#include "app/recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/scripts.h"

namespace orivane::app {
namespace {

using namespace std::chrono_literals;

TEST(WebProcessReloads, AtMostThreeWithinAnySixtySeconds) {
  struct Case {
    std::string name;
    std::vector<std::chrono::seconds> deaths;  // since the start
    std::vector<bool> reloaded;
  };
  const std::vector<Case> cases = {
      {"a fourth death inside the minute", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"the first reload left the span", {0s, 1s, 2s, 60s}, {true, true, true, true}},
      {"one second short of that", {0s, 1s, 2s, 59s}, {true, true, true, false}},
      {"a refusal is not counted", {0s, 1s, 2s, 3s, 60s, 61s, 62s},
       {true, true, true, false, true, true, true}},
      {"spread out", {0s, 30s, 61s, 92s, 123s}, {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    std::chrono::seconds now{0};
    WebProcessReloads reloads([&] { return start + now; });
    std::vector<bool> got;
    for (auto death : c.deaths) {
      now = death;
      got.push_back(reloads.reload_allowed());
    }
    EXPECT_EQ(got, c.reloaded);
  }
}

class RecordingWindow final : public MainWindow {
 public:
  void evaluate_script(std::string script) override { events.push_back("script " + script); }
  void navigate(std::string url) override { events.push_back("navigate " + url); }
  void show_status_page() override { events.push_back("status page"); }
  void reload() override { events.push_back("reload"); }
  void bring_forward() override { events.push_back("bring forward"); }
  std::vector<std::string> events;
};

TEST(ShowFailureWithRestart, StatusPageFirstThenTheMessageAndTheRestartButton) {
  RecordingWindow window;
  show_failure_with_restart(window, "الباكند توقف");
  std::vector<std::string> expected = {"status page"};
  for (const auto& script : show_error_scripts("الباكند توقف")) expected.push_back("script " + script);
  expected.push_back("script " + std::string(kShowRestartScript));
  EXPECT_EQ(window.events, expected);
}

}  // namespace
}  // namespace orivane::app
