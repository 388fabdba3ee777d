// The page's tray icons on GTK (ui/native_tray_icon.h): what the test build reads of them.
#pragma once

namespace orivane::platform::ui {

// How many of the page's tray icons exist now (the test build's probe reads it). Thread: main.
int live_gtk_tray_icons();

}  // namespace orivane::platform::ui
