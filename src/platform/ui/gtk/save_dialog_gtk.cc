/*
 * Asks the user for a local file to save to, through GTK's native chooser, and passes the answer
 * to a callback instead of blocking. choose_save_path builds and shows the dialog on the calling
 * thread and attaches a heap-allocated PendingSave to the response signal. on_response owns and
 * frees it, releases the dialog and calls done with the chosen path. done gets nothing when the
 * user cancels or the file has no local path.
 */
#include "platform/save_dialog.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace orivane::platform::ui {
namespace {

struct PendingSave {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::optional<Path>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  std::optional<Path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    // A choice with no local path gives nothing, just like a cancel.
    if (path != nullptr) chosen = Path(path);
    g_free(path);
    if (file != nullptr) g_object_unref(file);
  }
  g_object_unref(pending->dialog);
  pending->done(std::move(chosen));
}

class GtkSaveDialog final : public SaveDialog {
 public:
  void choose_save_path(std::string_view title, std::string_view suggested_name,
                        std::function<void(std::optional<Path>)> done) override {
    // The response handler owns this and frees it.
    auto* pending = new PendingSave{nullptr, std::move(done)};
    const std::string title_text(title);
    const std::string name(suggested_name);
    pending->dialog = gtk_file_chooser_native_new(
        title_text.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // The chooser itself asks before an existing file is replaced, so the path done receives is
    // already confirmed.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Prefills the name field with the suggestion.
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    g_signal_connect(pending->dialog, "response", G_CALLBACK(&on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
  }
};

}  // namespace

std::unique_ptr<SaveDialog> make_save_dialog() { return std::make_unique<GtkSaveDialog>(); }

}  // namespace orivane::platform::ui
