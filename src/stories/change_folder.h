// Changing the stories folder: the commands choose_data_folder and apply_data_folder, and the
// PickedFolder they share. The choice is prepared and held in PickedFolder; applying remembers it
// in data_dir.txt, stops the backend and restarts the program.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/folder_picker.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::stories {

// The prepared folder between a choice and its application. The lock is held only to store or
// take the value.
class PickedFolder {
 public:
  // Replaces any folder held before. Thread: any.
  void put(platform::Path folder);
  // Takes the held folder out, leaving nothing held. Thread: any.
  std::optional<platform::Path> take();
  // Thread: any.
  bool holds() const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::Path> folder_;
};

// Opens the picker and prepares the picked folder. Answers null when the user cancelled (nothing
// held changes), else {"existing":<library marker present>,"path":<folder text>} with the
// prepared folder now held. Fails with the message for the page, leaving the held folder as it
// was. Thread: a worker thread, never the main thread (the picker waits for the user).
Result<nlohmann::json> choose_data_folder(platform::FolderPicker& picker, PickedFolder& picked);

// Takes the held folder, remembers it in data_dir.txt in the application data folder of
// `identifier`, then calls `stop_backend` and `restart` in that order. `restart` normally never
// returns; if it does, the result is success. On failure the held folder is gone and the backend
// is left running. Thread: main (it waits for the backend to stop).
Result<void> apply_data_folder(PickedFolder& picked, const platform::UserFolders& folders,
                               std::string_view identifier,
                               const std::function<void()>& stop_backend,
                               const std::function<void()>& restart);

}  // namespace orivane::stories
