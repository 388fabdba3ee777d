// The system's own folder dialog (GTK: GtkFileChooserNative; Windows: the common item dialog), as
// the FolderPicker the logic is handed.
#pragma once

#include <memory>

#include "platform/folder_picker.h"

namespace orivane::platform::ui {

// pick_folder runs the dialog on the main loop while the calling worker thread waits for the
// answer; the window stays responsive meanwhile. Thread: any (creation).
std::unique_ptr<FolderPicker> make_folder_picker();

}  // namespace orivane::platform::ui
