// How the window "main" is made from the application description: its definition turned into the
// window layer's settings, with the status page (its address, computed here once, and its page),
// the icon, the page bridge and the hosts the link policy keeps in the top frame.
#pragma once

#include <string_view>

#include "app/app_description.h"
#include "platform/paths.h"
#include "platform/result.h"
#include "platform/ui/web_window.h"

namespace orivane::app {

// Where the webview keeps the pages' storage: "webview" in the application data folder, or, when
// that folder cannot be looked up, under a folder named `identifier` in `temp_dir`, so that the
// studio still works (its storage then lasts only as long as the temporary folder). Thread: any.
platform::Path webview_storage_dir(const Result<platform::Path>& app_data_dir,
                                   const platform::Path& temp_dir, std::string_view identifier);

// The settings of the window `definition` describes, keeping its storage in `storage_dir`.
// Thread: any.
platform::ui::WindowSettings window_settings(const WindowDefinition& definition,
                                             platform::Path storage_dir);

}  // namespace orivane::app
