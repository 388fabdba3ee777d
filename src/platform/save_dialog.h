// The dialog in which the user chooses where to save a file: what the logic is handed, and the
// system's own, which the window layer makes. The test build hands the logic a scripted stand-in
// instead (ui/test_hooks.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/paths.h"

namespace orivane::platform {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;

  // Opens the dialog titled `title`, suggesting the file name `suggested_name` (already safe to
  // write) and asking before an existing file is replaced. `done` receives the path chosen, or
  // nullopt when the user cancelled or chose no local file. It is called once, on the main
  // thread, always after this call has returned. Thread: main.
  virtual void choose_save_path(std::string_view title, std::string_view suggested_name,
                                std::function<void(std::optional<Path>)> done) = 0;
};

namespace ui {

// The system's own save dialog (GTK: GtkFileChooserNative in ui/gtk/save_dialog_gtk.cc; Windows:
// the common item dialog in ui/webview2/save_dialog_win.cc). It runs on the main loop and the
// window stays responsive meanwhile; on Windows it is owned by the window "main".
// Thread: any (creation).
std::unique_ptr<SaveDialog> make_save_dialog();

}  // namespace ui
}  // namespace orivane::platform
