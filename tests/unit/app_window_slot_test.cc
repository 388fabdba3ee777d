#include "app/window_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace orivane::app {
namespace {

// Stands in for the window "main": records what reaches it.
class FakeWindow final : public MainWindow {
 public:
  void evaluate_script(std::string script) override { events.push_back("script " + script); }
  void navigate(std::string url) override { events.push_back("navigate " + url); }
  void show_status_page() override { events.push_back("status page"); }
  void reload() override { events.push_back("reload"); }
  void bring_forward() override { events.push_back("bring forward"); }
  std::vector<std::string> events;
};

TEST(WindowSlot, WhatComesBeforeTheWindowReachesItInOrderOnceItExists) {
  WindowSlot slot;
  slot.evaluate_script("a()");
  slot.navigate("http://127.0.0.1:1/studio.html");
  slot.bring_forward();  // nothing to bring forward yet, and nothing to remember
  FakeWindow window;
  slot.attach(&window);
  slot.evaluate_script("b()");
  EXPECT_EQ(window.events, (std::vector<std::string>{
                               "script a()", "navigate http://127.0.0.1:1/studio.html", "script b()"}));
}

TEST(WindowSlot, NothingReachesAWindowThatIsGone) {
  WindowSlot slot;
  FakeWindow window;
  slot.attach(&window);
  slot.attach(nullptr);
  slot.evaluate_script("late()");
  slot.navigate("http://127.0.0.1:1/");
  slot.bring_forward();
  EXPECT_EQ(slot.window(), nullptr);
  EXPECT_TRUE(window.events.empty());
}

TEST(WindowSlot, CallsFromAnotherThreadAroundTheAttachmentKeepTheirOrder) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    WindowSlot slot;
    FakeWindow window;
    std::thread sender([&] {
      for (int i = 0; i < 20; ++i) slot.evaluate_script(std::to_string(i));
    });
    slot.attach(&window);
    sender.join();
    ASSERT_EQ(window.events.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(window.events[i], "script " + std::to_string(i));
  }
}

// The status page is changed only by scripts: when it is loaded again (its content process died),
// it comes back fresh with the scripts it had been sent since it came, so the failure's message
// and its buttons show again. Another page is simply loaded again.
TEST(WindowSlot, AReloadedStatusPageShowsWhatItShowedBefore) {
  WindowSlot slot;
  FakeWindow window;
  slot.attach(&window);
  slot.evaluate_script("show_error()");
  slot.evaluate_script("show_pick()");
  slot.reload();
  EXPECT_EQ(window.events,
            (std::vector<std::string>{"script show_error()", "script show_pick()", "status page",
                                      "script show_error()", "script show_pick()"}));

  // The studio: a reload is the webview's own.
  window.events.clear();
  slot.navigate("http://127.0.0.1:1/studio.html");
  slot.evaluate_script("event()");
  slot.reload();
  EXPECT_EQ(window.events, (std::vector<std::string>{"navigate http://127.0.0.1:1/studio.html",
                                                     "script event()", "reload"}));

  // The recovery page after the backend died: only what it was sent since it came back.
  window.events.clear();
  slot.show_status_page();
  slot.evaluate_script("show_restart()");
  slot.reload();
  slot.reload();
  EXPECT_EQ(window.events,
            (std::vector<std::string>{"status page", "script show_restart()", "status page",
                                      "script show_restart()", "status page",
                                      "script show_restart()"}));
}

}  // namespace
}  // namespace orivane::app
