#include "stories/change_folder.h"

#include <utility>

#include "platform/files.h"
#include "stories/data_dir_file.h"
#include "stories/messages.h"
#include "stories/prepare_folder.h"

namespace orivane::stories {

void PickedFolder::put(platform::Path folder) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
}

std::optional<platform::Path> PickedFolder::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(folder_, std::nullopt);
}

bool PickedFolder::holds() const {
  std::lock_guard lock(mutex_);
  return folder_.has_value();
}

Result<nlohmann::json> choose_data_folder(platform::FolderPicker& picker, PickedFolder& picked) {
  auto answer = picker.pick_folder(kPickerTitle);
  if (!answer) return answer.error();
  if (!answer->has_value()) return nlohmann::json(nullptr);

  auto prepared = prepare_data_folder(**answer);
  if (!prepared) return prepared.error();

  // nlohmann::json keeps members in key order, which is the order the page is promised:
  // "existing" before "path". path_text yields valid UTF-8, so serialising the reply cannot throw.
  nlohmann::json reply = {{"existing", has_library_marker(*prepared)},
                          {"path", platform::path_text(*prepared)}};
  picked.put(std::move(*prepared));
  return reply;
}

Result<void> apply_data_folder(PickedFolder& picked, const platform::UserFolders& folders,
                               std::string_view identifier,
                               const std::function<void()>& stop_backend,
                               const std::function<void()>& restart) {
  // Taken before anything can fail: a failed apply must not leave a stale choice to apply later.
  std::optional<platform::Path> folder = picked.take();
  if (!folder) return Error{std::string(kNothingPickedMessage)};

  auto app_data = platform::app_data_dir(folders, identifier);
  if (!app_data) return app_data.error();
  if (auto created = platform::make_directories(*app_data); !created) return created.error();
  if (auto written = write_data_dir_file(*app_data, *folder); !written) return written.error();

  stop_backend();
  restart();
  return {};
}

}  // namespace orivane::stories
