// The system's own save dialog (GTK: GtkFileChooserNative; Windows: the common item dialog), as
// the SaveDialog the logic is handed.
#pragma once

#include <memory>

#include "platform/save_dialog.h"

namespace orivane::platform::ui {

// The dialog runs on the main loop and the window stays responsive meanwhile; on Windows it is
// owned by the window "main". Thread: any (creation).
std::unique_ptr<SaveDialog> make_save_dialog();

}  // namespace orivane::platform::ui
