// The window's properties as GTK and GDK report them, turned into physical pixels.
#pragma once

#include <gtk/gtk.h>

#include "platform/ui/window_readings.h"

namespace orivane::platform::ui {

// Reads `window` (a GtkWindow) whose page is shown by `view`, a widget inside it (null: none);
// a window that is not realised yet reads as not shown, at 0,0. Thread: main.
WindowReadings read_gtk_window(GtkWidget* window, GtkWidget* view);

// Light or dark, as the desktop's setting for applications says. Thread: main.
Theme system_theme();

}  // namespace orivane::platform::ui
