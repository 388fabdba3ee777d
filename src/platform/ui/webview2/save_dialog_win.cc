// The save dialog on Windows: the common item dialog saving one file of the file system.
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/save_dialog.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/com_ptr_win.h"
#include "platform/ui/webview2/main_thread_win.h"

namespace orivane::platform::ui {
namespace {

using webview2::ComPtr;

// Runs on the main thread, owned by the window "main"; the dialog's own modal loop keeps the
// window painting meanwhile. The dialog asks before an existing file is replaced.
std::optional<Path> run_dialog(const std::string& title, const std::string& suggested_name) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN);
  dialog->SetTitle(webview2::wide(title).c_str());
  dialog->SetFileName(webview2::wide(suggested_name).c_str());
  if (FAILED(dialog->Show(webview2::main_window()))) return std::nullopt;  // cancelled included
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put())) || !item) return std::nullopt;
  LPWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr)
    return std::nullopt;
  Path chosen(path);
  CoTaskMemFree(path);
  return chosen;
}

class WindowsSaveDialog final : public SaveDialog {
 public:
  void choose_save_path(std::string_view title, std::string_view suggested_name,
                        std::function<void(std::optional<Path>)> done) override {
    // Through the loop, so that `done` never runs inside this call.
    post_to_main([title = std::string(title), name = std::string(suggested_name),
                  done = std::move(done)] { done(run_dialog(title, name)); });
  }
};

}  // namespace

std::unique_ptr<SaveDialog> make_save_dialog() { return std::make_unique<WindowsSaveDialog>(); }

}  // namespace orivane::platform::ui
