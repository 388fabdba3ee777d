#include "page_api/resources.h"

#include <vector>

namespace orivane::page_api {

std::string PageResources::no_resource_message(std::uint64_t id) {
  return "resource " + std::to_string(id) + " does not exist (it was closed, or never made)";
}

std::string PageResources::wrong_kind_message(std::uint64_t id, std::string_view kind) {
  return "resource " + std::to_string(id) + " is not a" +
         (!kind.empty() && std::string_view("aeiou").find(kind[0]) != std::string_view::npos
              ? "n "
              : " ") +
         std::string(kind);
}

std::string PageResources::too_many_message() {
  return "a page holds at most " + std::to_string(kMaxLive) +
         " resources at once; close one before making another";
}

Result<std::uint64_t> PageResources::add(std::unique_ptr<Resource> resource) {
  if (live_.size() >= kMaxLive) return Error{too_many_message()};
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
