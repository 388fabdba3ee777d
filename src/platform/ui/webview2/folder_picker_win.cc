// The folder dialog on Windows: the common item dialog picking one folder of the file system.
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <future>
#include <memory>
#include <string>

#include "platform/ui/event_loop.h"
#include "platform/ui/native_folder_picker.h"
#include "platform/ui/webview2/co_string_win.h"
#include "platform/ui/webview2/com_ptr_win.h"
#include "platform/ui/webview2/main_thread_win.h"

namespace orivane::platform::ui {
namespace {

using Answer = Result<std::optional<Path>>;
using webview2::ComPtr;

// Runs on the main thread, owned by the window "main" so that it stays in front of it; the
// dialog's own modal loop keeps the window painting meanwhile.
Answer run_dialog(const std::string& title) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put()));
  if (FAILED(result)) return Error{"the folder dialog could not be opened"};
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(webview2::wide(title).c_str());
  result = dialog->Show(webview2::main_window());
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<Path>{};
  if (FAILED(result)) return Error{"the folder dialog could not be opened"};
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put())) || !item) return std::optional<Path>{};
  LPWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr)
    return Error{"the chosen folder is not on this computer's file system"};
  Path picked(path);
  CoTaskMemFree(path);
  return std::optional<Path>(std::move(picked));
}

class WindowsFolderPicker final : public FolderPicker {
 public:
  Result<std::optional<Path>> pick_folder(std::string_view title) override {
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> result = answer->get_future();
    post_to_main([answer, title = std::string(title)] { answer->set_value(run_dialog(title)); });
    try {
      return result.get();
    } catch (const std::future_error&) {
      // The task was dropped: the program is ending and its loop has gone.
      return Error{"the folder dialog could not be opened"};
    }
  }
};

}  // namespace

std::unique_ptr<FolderPicker> make_folder_picker() {
  return std::make_unique<WindowsFolderPicker>();
}

}  // namespace orivane::platform::ui
