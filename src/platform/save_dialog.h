// The native dialog in which the user chooses where to save a file. The window layer implements
// it; the test build hands the window a scripted stand-in.
#pragma once

#include <functional>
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

}  // namespace orivane::platform
