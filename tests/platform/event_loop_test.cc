// post_to_main against GLib's real main context, without a display: the event loop's turns are
// taken by hand.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/ui/event_loop.h"

namespace orivane::platform::ui {
namespace {

// Runs what is due on the default main context, as a turn of the event loop does.
void run_pending_tasks() {
  while (g_main_context_iteration(nullptr, /*may_block=*/FALSE)) {
  }
}

TEST(PostToMain, ATaskPostedFromAWorkerBeforeTheLoopRunsWaitsForTheMainThread) {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::optional<std::thread::id> ran_on;
  std::optional<std::thread::id> ran_on_before_loop;
  // Nobody owns the default context yet, so the worker could take it and run the task itself.
  std::thread worker([&] {
    post_to_main([&] { ran_on = std::this_thread::get_id(); });
    ran_on_before_loop = ran_on;
  });
  worker.join();
  EXPECT_FALSE(ran_on_before_loop) << "the task ran inside post_to_main, on the worker";

  run_pending_tasks();
  ASSERT_TRUE(ran_on);
  EXPECT_EQ(*ran_on, main_thread);
}

TEST(PostToMain, ATaskPostedFromTheMainThreadRunsAtTheNextTurnInOrder) {
  std::vector<int> order;
  post_to_main([&] { order.push_back(1); });
  post_to_main([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  run_pending_tasks();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace orivane::platform::ui
