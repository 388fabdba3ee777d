// The Win32 event loop's hand-over of work to the main thread: tasks posted from any thread run on
// the loop in order, and the window that carries them takes no task from a message.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/event_loop.h"

namespace orivane::platform::ui {
namespace {

// The toolkit of this thread, made once: it makes the loop's window.
void start_toolkit() {
  static const bool started = init_toolkit().has_value();
  ASSERT_TRUE(started);
  (void)started;
}

// Runs the posted messages of this thread until none is left.
void run_posted() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(Win32EventLoop, TasksFromAnyThreadRunOnTheLoopInOrder) {
  start_toolkit();
  std::vector<int> ran;
  std::thread([&] {
    for (int i = 0; i < 5; ++i) post_to_main([&ran, i] { ran.push_back(i); });
  }).join();
  run_posted();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Any program on the desktop may send the loop's window a message, whose parameters may name an
// address in this process: here that of a task. Nothing a message carries runs.
TEST(Win32EventLoop, AMessageToTheLoopsWindowRunsNothingItCarries) {
  start_toolkit();
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"com.orivane.app.dispatch", nullptr);
  ASSERT_NE(window, nullptr);
  bool ran = false;
  auto* forged = new std::function<void()>([&ran] { ran = true; });
  // A message parameter passes between processes unchanged: sent from here, it is what another
  // program would send.
  SendMessageW(window, WM_APP + 1, reinterpret_cast<WPARAM>(forged),
               reinterpret_cast<LPARAM>(forged));
  run_posted();
  EXPECT_FALSE(ran) << "the window ran a task a message named";
  if (!ran) delete forged;  // a window that ran it freed it too

  // The loop still runs what is posted to it.
  bool posted_ran = false;
  post_to_main([&posted_ran] { posted_ran = true; });
  run_posted();
  EXPECT_TRUE(posted_ran);
}

}  // namespace
}  // namespace orivane::platform::ui
