// The save dialog on Windows: the common item dialog choosing one file of the file system.
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/save_dialog.h"
#include "platform/ui/native_save_dialog.h"
#include "platform/ui/web_window.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/com_ptr_win.h"
#include "platform/ui/webview2/main_thread_win.h"

namespace orivane::platform::ui {
namespace {

using webview2::ComPtr;

std::optional<Path> run_dialog(const std::string& title, const std::string& suggested_name) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Asks before replacing a file; only places of the file system.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(webview2::wide(title).c_str());
  dialog->SetFileName(webview2::wide(suggested_name).c_str());
  if (FAILED(dialog->Show(webview2::main_window()))) return std::nullopt;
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
    // Shown from a later turn of the loop, so that `done` always comes after this call returns.
    post_to_main([title = std::string(title), name = std::string(suggested_name),
                  done = std::move(done)] { done(run_dialog(title, name)); });
  }
};

}  // namespace

std::unique_ptr<SaveDialog> make_save_dialog() { return std::make_unique<WindowsSaveDialog>(); }

}  // namespace orivane::platform::ui
