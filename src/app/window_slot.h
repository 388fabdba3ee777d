// The window "main" as the start-up thread and the update routine reach it. The backend starts
// while the window is still being made, so what arrives before the window exists waits for it;
// once the window is gone, nothing is done.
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
  void reload() override;
  // Nothing before the window exists: there is nothing to bring forward yet. Thread: main.
  void bring_forward() override;

 private:
  void forward(std::function<void(MainWindow&)> call);

  mutable std::mutex mutex_;
  MainWindow* window_ = nullptr;
  bool gone_ = false;
  std::vector<std::function<void(MainWindow&)>> waiting_;
};

}  // namespace orivane::app
