#include "platform/frame_navigations.h"

namespace orivane::platform {

void FrameNavigations::remember(std::string_view url) {
  if (over_budget_) return;
  std::string key(url);
  if (urls_.contains(key)) return;
  const std::size_t cost = key.size() + kEntryBytes;
  if (cost > kBudgetBytes - bytes_) {
    // From here on every download is a frame's: what was kept tells nothing more.
    over_budget_ = true;
    urls_ = {};
    bytes_ = 0;
    return;
  }
  urls_.insert(std::move(key));
  bytes_ += cost;
}

void FrameNavigations::new_document() {
  urls_ = {};
  bytes_ = 0;
  over_budget_ = false;
}

bool FrameNavigations::counts_as_frames(std::string_view url) const {
  return over_budget_ || urls_.contains(std::string(url));
}

}  // namespace orivane::platform
