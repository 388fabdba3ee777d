// The native objects a page makes (images, menus, tray icons) and holds by id. The page frees one
// with close(id); the shell frees all of them when the page navigates or reloads, when the
// window closes and before the process ends in any other way (a restart, an installer taking
// over), so that nothing a page made outlives it. A page holds at most kMaxLive at once.
//
// Every operation here runs on the main thread, where the native objects live, and answers once
// the object exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "page_api/messages.h"
#include "platform/result.h"

namespace orivane::page_api {

class PageResources {
 public:
  static constexpr std::size_t kMaxLive = 1024;

  // One object the page made; what it holds goes when it is destroyed.
  class Resource {
   public:
    virtual ~Resource() = default;
    // What the page calls this kind of object in a refusal: "image", "menu", "tray icon".
    virtual std::string_view kind() const = 0;
  };

  // Takes `resource` into the table; the answer is its id (ids are never reused). Refused when
  // the page already holds kMaxLive. Thread: main.
  Result<std::uint64_t> add(std::unique_ptr<Resource> resource);
  // The live resource `id` as a T (whose kind() is `kind`); refused when none is live under that
  // id or it is of another kind. Thread: main.
  template <class T>
  Result<T*> get(std::uint64_t id, std::string_view kind) {
    auto found = live_.find(id);
    if (found == live_.end()) return Error{no_resource_message(id)};
    auto* typed = dynamic_cast<T*>(found->second.get());
    if (typed == nullptr) return Error{wrong_resource_kind_message(id, kind)};
    return typed;
  }
  // The live resource `id`, whose kind() is `kind`; refused like get(). Thread: main.
  Result<Resource*> find(std::uint64_t id, std::string_view kind) {
    auto found = live_.find(id);
    if (found == live_.end()) return Error{no_resource_message(id)};
    if (found->second->kind() != kind) return Error{wrong_resource_kind_message(id, kind)};
    return found->second.get();
  }
  // Frees resource `id`; refused when none is live under that id (closed before, or never made).
  // Thread: main.
  Result<void> close(std::uint64_t id);
  // Frees every resource, tray icons first (the page went away, the window closed, or the process
  // ends). Thread: main.
  void clear();
  // How many resources are live. Thread: main.
  std::size_t live_count() const { return live_.size(); }

 private:
  std::map<std::uint64_t, std::unique_ptr<Resource>> live_;
  std::uint64_t next_id_ = 1;
};

}  // namespace orivane::page_api
