// The native save dialog (GtkFileChooserNative, one file).
#pragma once

#include <memory>

#include "platform/save_dialog.h"

namespace orivane::platform::ui {

// The dialog is modal to no window and runs on the main loop; the window stays responsive.
// Thread: any (creation).
std::unique_ptr<SaveDialog> make_save_dialog();

}  // namespace orivane::platform::ui
