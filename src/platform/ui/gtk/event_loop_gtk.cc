// The event loop on GTK: gtk_main on GLib's default main context.
#include "platform/ui/event_loop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <utility>

#include "platform/ui/gtk/tray_icon_gtk.h"

namespace orivane::platform::ui {
namespace {

gboolean run_posted_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Frees the task whether it ran or its source was dropped with the main context.
void free_posted_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void prepare_toolkit() {
  // What gtk_init would do, done before the start-up thread exists.
  std::setlocale(LC_ALL, "");
  gtk_disable_setlocale();
}

Result<void> init_toolkit() {
  if (!gtk_init_check(nullptr, nullptr)) return Error{"the display could not be opened"};
  // What the tray icons of a run that was killed, or replaced in place, left behind.
  remove_stale_tray_folders();
  return {};
}

void run_event_loop() { gtk_main(); }

void quit_event_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void quit_event_loop_on_termination_request(std::function<void()>) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          quit_event_loop();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
}

void post_to_main(std::function<void()> task) {
  // Always through the loop, never inline: a worker can take the default context itself before
  // the loop runs or after it ends, and the task would then touch the toolkit off the main
  // thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted_task, new std::function<void()>(std::move(task)),
                  &free_posted_task);
}

}  // namespace orivane::platform::ui
