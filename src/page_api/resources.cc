#include "page_api/resources.h"

#include <vector>

#include "page_api/messages.h"

namespace orivane::page_api {

Result<std::uint64_t> PageResources::add(std::unique_ptr<Resource> resource) {
  if (live_.size() >= kMaxLive) return Error{too_many_resources_message(kMaxLive)};
  const std::uint64_t id = next_id_++;
  live_.emplace(id, std::move(resource));
  return id;
}

Result<void> PageResources::close(std::uint64_t id) {
  auto found = live_.find(id);
  if (found == live_.end()) return Error{no_resource_message(id)};
  // Out of the table before it is destroyed: a native object's teardown may call back in.
  std::unique_ptr<Resource> closing = std::move(found->second);
  live_.erase(found);
  return {};
}

void PageResources::clear() {
  std::map<std::uint64_t, std::unique_ptr<Resource>> closing;
  closing.swap(live_);
  // Tray icons first: they show outside the window, in the notification area, where the system
  // keeps an icon its process did not take away; should the rest of the clean-up not finish,
  // they are gone already.
  for (auto& [id, resource] : closing)
    if (resource->kind() == "tray icon") resource.reset();
}

}  // namespace orivane::page_api
