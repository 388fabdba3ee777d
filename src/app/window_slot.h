// The window "main" as the start-up thread and the update routine reach it. The backend starts
// while the window is still being made, so what arrives before the window exists waits for it;
// once the window is gone, nothing is done. The status page is never rebuilt by the native side,
// only changed by scripts: the slot keeps the scripts it was sent since it last came, so that a
// reload of it (after its content process died) shows the same message and buttons again.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace orivane::app {

class WindowSlot final : public MainWindow {
 public:
  // The window made by the set-up step: the calls that waited go to it, in order. Null: the
  // window is gone for good. Thread: main.
  void attach(MainWindow* window);
  // The attached window, or null. Thread: main.
  MainWindow* window() const;

  // Thread: any.
  void evaluate_script(std::string script) override;
  void navigate(std::string url) override;
  void show_status_page() override;
  // On the status page: the status page comes again, with the scripts it was sent since it last
  // came, in order. On any other page: that page is loaded again.
  void reload() override;
  // Nothing before the window exists: there is nothing to bring forward yet. Thread: main.
  void bring_forward() override;

 private:
  void forward(std::function<void(MainWindow&)> call);

  mutable std::mutex mutex_;
  MainWindow* window_ = nullptr;
  bool gone_ = false;
  std::vector<std::function<void(MainWindow&)>> waiting_;
  // The window shows the status page (from the start, or since show_status_page), not a page
  // navigate() sent it to.
  bool on_status_page_ = true;
  // The scripts the status page was sent since it came; a bounded few (a message, its buttons).
  std::vector<std::string> status_page_scripts_;
};

}  // namespace orivane::app
