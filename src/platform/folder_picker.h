// The native dialog in which the user picks one folder. The window layer implements it; tests
// hand the logic a scripted stand-in.
#pragma once

#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;

  // Opens the dialog titled `title` for one folder, with no starting folder and no filters, and
  // waits for the user. nullopt: cancelled. An Error: the picked item is not a local path (its
  // message is shown to the user as it is).
  // Thread: a worker thread, never the main thread (the dialog runs on the main loop while this
  // call waits for it).
  virtual Result<std::optional<Path>> pick_folder(std::string_view title) = 0;
};

}  // namespace orivane::platform
