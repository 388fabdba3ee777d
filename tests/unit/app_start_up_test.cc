#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/scripts.h"
#include "app/start_up.h"
#include "stories/messages.h"

namespace orivane::app {
namespace {

// Stands in for the window "main": records what reaches it.
class FakeWindow final : public MainWindow {
 public:
  explicit FakeWindow(std::vector<std::string>& events) : events_(events) {}
  void evaluate_script(std::string script) override { events_.push_back("script " + script); }
  void navigate(std::string url) override { events_.push_back("navigate " + url); }
  void show_status_page() override { events_.push_back("status page"); }
  void reload() override { events_.push_back("reload"); }
  void bring_forward() override { events_.push_back("bring forward"); }

 private:
  std::vector<std::string>& events_;
};

// The start-up thread's steps, recording their order; the clock ends the loop after
// `sleeps_allowed` sleeps.
struct FakeSteps {
  std::vector<std::string>& events;
  Result<std::string> launch_result;
  int sleeps_allowed = 3;

  StartUpSteps steps() {
    return StartUpSteps{
        .launch_backend =
            [this] {
              events.push_back("launch");
              return launch_result;
            },
        .studio_shown = [this] { events.push_back("studio shown"); },
        .start_failed = [this] { events.push_back("start failed"); },
        .check_for_update = [this] { events.push_back("check"); },
        .sleep_for =
            [this](std::chrono::seconds duration) {
              events.push_back("sleep " + std::to_string(duration.count()));
              return --sleeps_allowed > 0;
            },
    };
  }
};

TEST(StartUp, NavigatesThenChecksForUpdatesAfterThreeSecondsAndDaily) {
  std::vector<std::string> events;
  FakeWindow window(events);
  const std::string url = "http://127.0.0.1:8765/studio.html?v=0.2.6&t=ab";
  FakeSteps fake{events, url, 3};
  run_start_up(fake.steps(), window);
  EXPECT_EQ(events,
            (std::vector<std::string>{"launch", "navigate " + url, "studio shown", "sleep 3",
                                      "check", "sleep 86400", "check", "sleep 86400"}));
}

TEST(StartUp, AFailedStartShowsTheMessageAndNeverChecksForUpdates) {
  for (const std::string& message :
       {std::string("تعذّر تشغيل الباكند"), std::string(stories::kMissingFolderPrefix) + "/home/x/Orivane"}) {
    std::vector<std::string> events;
    FakeWindow window(events);
    FakeSteps fake{events, Error{message}};
    run_start_up(fake.steps(), window);
    std::vector<std::string> expected = {"launch"};
    for (const auto& script : show_error_scripts(message)) expected.push_back("script " + script);
    // What else a failed start offers comes after its message.
    expected.push_back("start failed");
    EXPECT_EQ(events, expected) << message;
  }
}

using namespace std::chrono_literals;

// The window could not be made before the backend started: none starts, and the update loop's
// sleeps end at once, so no update check ever runs.
TEST(StartUpGate, AnAbandonedStartStartsNoBackendAndChecksForNothing) {
  StartUpGate gate;
  gate.abandon([] { return false; });
  EXPECT_FALSE(gate.may_start_backend());
  EXPECT_FALSE(gate.sleep_for(24h));

  std::vector<std::string> events;
  FakeWindow window(events);
  StartUpSteps steps{
      .launch_backend = [] { return Result<std::string>("http://127.0.0.1:1/studio.html"); },
      .check_for_update = [&] { events.push_back("check"); },
      .sleep_for = [&](std::chrono::seconds duration) { return gate.sleep_for(duration); },
  };
  run_start_up(steps, window);
  EXPECT_EQ(events, (std::vector<std::string>{"navigate http://127.0.0.1:1/studio.html"}));
}

// The window failed while the backend was starting, and the backend's readiness line came during
// the stop's grace: the launch answers with the studio, but the start is over. Nothing of it
// runs on: no navigation, no "studio shown" (which watched the backend and, once, removed the
// version an update replaced), no update check; nor, for a launch that failed meanwhile, the
// failure's page or its offer to go back.
TEST(StartUpGate, AStartAbandonedDuringTheLaunchEndsWithTheLaunch) {
  for (const Result<std::string>& launched :
       {Result<std::string>("http://127.0.0.1:1/studio.html"),
        Result<std::string>(Error{"الباكند توقف قبل ما يجهز"})}) {
    StartUpGate gate;
    std::vector<std::string> events;
    FakeWindow window(events);
    StartUpSteps steps{
        .launch_backend =
            [&] {
              EXPECT_TRUE(gate.may_start_backend());
              gate.abandon([] { return true; });
              return launched;
            },
        .abandoned = [&] { return gate.abandoned(); },
        .studio_shown = [&] { events.push_back("studio shown"); },
        .start_failed = [&] { events.push_back("start failed"); },
        .check_for_update = [&] { events.push_back("check"); },
        .sleep_for = [&](std::chrono::seconds duration) { return gate.sleep_for(duration); },
    };
    run_start_up(steps, window);
    EXPECT_EQ(events, std::vector<std::string>{});
  }
}

// The update loop is asleep when the window goes: it wakes and ends without a check.
TEST(StartUpGate, AbandoningWakesASleepingStartUpThread) {
  StartUpGate gate;
  std::atomic<int> answer = -1;
  std::thread sleeper([&] { answer = gate.sleep_for(24h) ? 1 : 0; });
  gate.abandon([] { return false; });
  sleeper.join();
  EXPECT_EQ(answer, 0);
}

// The backend was being spawned when the window failed: the caller's stop must find it, so
// abandon returns only once it is recorded (or the launch has returned without one).
TEST(StartUpGate, AbandonWaitsUntilASpawnedBackendIsRecorded) {
  for (bool recorded_at_last : {true, false}) {
    StartUpGate gate;
    ASSERT_TRUE(gate.may_start_backend());
    std::atomic<bool> recorded = false;
    std::atomic<bool> returned = false;
    std::thread launch([&] {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(returned) << "abandon returned before the backend was recorded";
      if (recorded_at_last)
        recorded = true;
      else
        gate.launch_ended();
    });
    gate.abandon([&] { return recorded.load(); });
    returned = true;
    EXPECT_TRUE(recorded || !recorded_at_last);
    launch.join();
    EXPECT_FALSE(gate.may_start_backend()) << "no second backend after the window failed";
  }
}

TEST(SecondInstance, BringsTheWindowForwardWhenThereIsOne) {
  std::vector<std::string> events;
  FakeWindow window(events);
  on_second_instance(&window, {"story.txt"}, "/tmp");
  EXPECT_EQ(events, (std::vector<std::string>{"bring forward"}));
  on_second_instance(nullptr, {}, "/");  // before the window exists: nothing, no crash
}

}  // namespace
}  // namespace orivane::app
