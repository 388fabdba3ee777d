// The page's tray icons on GTK (ui/native_tray_icon.h): what the test build reads of them.
#pragma once

namespace orivane::platform::ui {

// How many of the page's tray icons exist now (the test build's probe reads it). Thread: main.
int live_gtk_tray_icons();

// Removes what the tray icons of this user's earlier runs left in the runtime folder when their
// process did not take them away (it was killed, or a restart in place replaced it): only folders
// made for an icon, marked with a process that is gone, and in them only the files written for
// the icon. Call once at start, before any icon exists. Thread: main.
void remove_stale_tray_folders();

}  // namespace orivane::platform::ui
