#include "app/window_slot.h"

#include <optional>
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

namespace {

// More than a failure ever sends the status page (its message, a button or two); past this the
// oldest are let go, so that events sent to a page that never reloads cannot pile up.
constexpr std::size_t kKeptStatusPageScripts = 32;

}  // namespace

void WindowSlot::evaluate_script(std::string script) {
  {
    std::lock_guard lock(mutex_);
    if (on_status_page_) {
      if (status_page_scripts_.size() == kKeptStatusPageScripts)
        status_page_scripts_.erase(status_page_scripts_.begin());
      status_page_scripts_.push_back(script);
    }
  }
  forward([script = std::move(script)](MainWindow& window) mutable {
    window.evaluate_script(std::move(script));
  });
}

void WindowSlot::navigate(std::string url) {
  {
    std::lock_guard lock(mutex_);
    on_status_page_ = false;
    status_page_scripts_.clear();
  }
  forward([url = std::move(url)](MainWindow& window) mutable { window.navigate(std::move(url)); });
}

void WindowSlot::show_status_page() {
  {
    std::lock_guard lock(mutex_);
    on_status_page_ = true;
    status_page_scripts_.clear();
  }
  forward([](MainWindow& window) { window.show_status_page(); });
}

void WindowSlot::reload() {
  std::optional<std::vector<std::string>> status_page_scripts;
  {
    std::lock_guard lock(mutex_);
    if (on_status_page_) status_page_scripts = status_page_scripts_;
  }
  if (!status_page_scripts) {
    forward([](MainWindow& window) { window.reload(); });
    return;
  }
  // A fresh status page, and what it showed: the scripts wait for its load.
  forward([scripts = std::move(*status_page_scripts)](MainWindow& window) {
    window.show_status_page();
    for (const auto& script : scripts) window.evaluate_script(script);
  });
}

void WindowSlot::bring_forward() {
  if (MainWindow* window = this->window()) window->bring_forward();
}

}  // namespace orivane::app
