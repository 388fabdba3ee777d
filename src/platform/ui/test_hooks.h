// Seams of the test build (orivane-e2e) only; the shipped program compiles none of this and reads
// no environment variable of its own. Each hook is switched on by an ORIVANE_TEST_ variable. The
// hooks are written once (test_hooks.cc); each toolkit gives them the variables and a timer
// (ui/gtk/test_hooks_gtk.cc, ui/webview2/test_hooks_win.cc).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/paths.h"
#include "platform/save_dialog.h"
#include "platform/ui/web_window.h"

namespace orivane::platform::ui::test_hooks {

// ORIVANE_TEST_PICK: "cancel", or the folder the picker answers without showing a dialog.
// Null when unset. Thread: any.
std::unique_ptr<FolderPicker> scripted_folder_picker();

// ORIVANE_TEST_SAVE: "cancel", or the folder in which the save dialog answers the name it was
// offered, without showing a dialog. Null when unset. Thread: any (creation).
std::unique_ptr<SaveDialog> scripted_save_dialog();

// ORIVANE_TEST_OPENED_URLS: a file to which each URL handed to the browser is appended, one a
// line, instead of opening it. Empty when unset. Thread: any.
std::function<void(const std::string&)> url_recorder();

// ORIVANE_TEST_FATAL_REPORT: a file to which the report of a fatal stop is appended, as
// fatal_report_record writes it, instead of being shown to the user (a message box on Windows
// would wait for a click). Empty when unset.
// Thread: any.
std::function<void(std::string_view)> fatal_report_recorder();

// ORIVANE_TEST_APP_DATA: the folder that stands for the user's application data root (the roaming
// known folder on Windows, which no variable moves), so that a test run never writes into the
// real one. Thread: any.
std::optional<Path> app_data_root();

// ORIVANE_TEST_WINDOW_AFTER: a file; the window is made only once it exists (at most 20 s), so
// that a test can have the backend started first. ORIVANE_TEST_WINDOW_FAILURE: then the window
// is not made, and its creation fails with this text. Thread: main.
std::optional<std::string> window_failure();

// ORIVANE_TEST_NO_PROGRAM_FOLDER: the program's own folder counts as unknown, with this text as
// the system's reason. Thread: any.
std::optional<std::string> program_folder_failure();

// ORIVANE_TEST_CA_FILE, ORIVANE_TEST_UPDATE_ENDPOINT, ORIVANE_TEST_UPDATE_PUBKEY. Thread: any.
std::optional<Path> extra_ca_file();
std::optional<std::string> update_endpoint();
std::optional<std::string> update_pubkey();

// ORIVANE_TEST_PROBE: every 100 ms the page in the window is read (address, the status page's
// message and button, and window.orivaneProbe of a test page) and written to this file as JSON
// whenever it changed, so tests observe what the page shows.
// ORIVANE_TEST_DRIVE: a file of scripts, one a line; each line added is evaluated once in the
// page, as a user's action would be; the line "#close-window" closes the window as its close
// button does. Thread: main.
void start_page_probe(WebWindow& window);

// What each toolkit gives the hooks. How many of the page's menus exist now; the probe's record
// holds it as "native_menus", so that a test sees them freed. Thread: main.
int live_native_menus();
// How many of the page's tray icons are in the notification area now ("native_tray_icons").
// Thread: main.
int live_native_tray_icons();
// The texts of the items of the menus open on screen now, menu by menu and top to bottom
// ("open_menu_items"), so that a test sees what a menu shows. Thread: main.
std::vector<std::string> open_menu_items();
// The variable's value as UTF-8, nothing when unset or empty.
// Thread: any.
std::optional<std::string> variable(std::string_view name);
// Calls `tick` every 100 ms on the main thread while it answers true. Thread: main.
void every_100_ms(std::function<bool()> tick);

}  // namespace orivane::platform::ui::test_hooks
