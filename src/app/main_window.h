// The window "main" as the application logic sees it. The window layer implements it, so the
// logic runs in tests without a display.
#pragma once

#include <string>

#include "page_api/window.h"

namespace orivane::app {

// What the page API reads and changes of the window (page_api/window.h) is part of it.
class MainWindow : public page_api::PageWindow {
 public:
  // Evaluates `script` in the page shown in the window, without waiting for or reading a result.
  // Scripts sent before the status page has loaded wait for it; nothing is done once the window
  // is gone. Thread: any.
  virtual void evaluate_script(std::string script) = 0;
  // Sends the window from the status page to `url`, in the status page's place (no history
  // entry leads back); nothing once the window is gone. Thread: any.
  virtual void navigate(std::string url) = 0;
  // Sends the window back to the status page, in its first state; scripts evaluated after this
  // wait until it has loaded. Nothing once the window is gone. Thread: any.
  virtual void show_status_page() = 0;
  // Loads the page shown again (the studio after its web content process died); nothing once the
  // window is gone. Thread: any.
  virtual void reload() = 0;
  // Leaves the minimised state, shows the window and gives it the focus, each step regardless of
  // the others' outcome; nothing when the window is gone. Thread: main.
  virtual void bring_forward() = 0;
};

}  // namespace orivane::app
