/*
 * Asks the user for one local folder through GTK's native chooser and blocks until the answer
 * comes. pick_folder posts the dialog's creation to the main loop, then waits on a future.
 * on_response is run by the main loop when the dialog answers: it takes over the pending pick,
 * releases the dialog and fulfils the promise. The caller must not be the main thread, because its
 * loop has to run the posted task while the caller waits.
 */
#include "platform/ui/native_folder_picker.h"

#include <gtk/gtk.h>

#include <future>
#include <string>

#include "platform/ui/event_loop.h"

namespace orivane::platform::ui {
namespace {

using Answer = Result<std::optional<Path>>;

struct PendingPick {
  GtkFileChooserNative* dialog = nullptr;
  std::promise<Answer> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owns the pick from here on, and frees it when this returns.
  std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
  // Cancel, close and any other response answer an empty optional, not an error.
  Answer answer = std::optional<Path>{};
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) {
      answer = std::optional<Path>(Path(path));
    } else {
      // A chosen folder with no local path is an error, unlike a cancel.
      answer = Error{"the chosen folder is not on this computer's file system"};
    }
    g_free(path);
    if (file != nullptr) g_object_unref(file);
  }
  // Drops the reference taken by gtk_file_chooser_native_new.
  g_object_unref(pending->dialog);
  pending->answer.set_value(std::move(answer));
}

class GtkFolderPicker final : public FolderPicker {
 public:
  Result<std::optional<Path>> pick_folder(std::string_view title) override {
    auto pending = std::make_unique<PendingPick>();
    std::future<Answer> answer = pending->answer.get_future();
    // The title is copied because a string_view need not end in a null byte, and c_str() needs
    // one.
    post_to_main([pending = pending.release(), title = std::string(title)]() {
      pending->dialog = gtk_file_chooser_native_new(
          title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
      gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(pending->dialog), FALSE);
      gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(pending->dialog), TRUE);
      g_signal_connect(pending->dialog, "response", G_CALLBACK(&on_response), pending);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
    });
    // Returns only after on_response has set the value.
    return answer.get();
  }
};

}  // namespace

std::unique_ptr<FolderPicker> make_folder_picker() { return std::make_unique<GtkFolderPicker>(); }

}  // namespace orivane::platform::ui
