#include "app/window_slot.h"

#include <utility>

namespace orivane::app {

void WindowSlot::attach(MainWindow* window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  if (window == nullptr) {
    gone_ = true;
    waiting_.clear();
    return;
  }
  // Handed over under the lock, so that a call racing with the attachment cannot overtake the
  // ones that waited. The window's calls only queue work for the main loop.
  for (auto& call : std::exchange(waiting_, {})) call(*window);
}

MainWindow* WindowSlot::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

void WindowSlot::forward(std::function<void(MainWindow&)> call) {
  std::lock_guard lock(mutex_);
  if (window_ != nullptr) {
    call(*window_);
  } else if (!gone_) {
    waiting_.push_back(std::move(call));
  }
}

void WindowSlot::evaluate_script(std::string script) {
  forward([script = std::move(script)](MainWindow& window) mutable {
    window.evaluate_script(std::move(script));
  });
}

void WindowSlot::navigate(std::string url) {
  forward([url = std::move(url)](MainWindow& window) mutable { window.navigate(std::move(url)); });
}

void WindowSlot::show_status_page() {
  forward([](MainWindow& window) { window.show_status_page(); });
}

void WindowSlot::reload() {
  forward([](MainWindow& window) { window.reload(); });
}

void WindowSlot::bring_forward() {
  if (MainWindow* window = this->window()) window->bring_forward();
}

}  // namespace orivane::app
