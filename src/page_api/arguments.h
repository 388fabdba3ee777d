// The members of a page API call's arguments, read as the operations expect them; nullopt when
// the member is missing or of another type, which the operation refuses with
// invalid_argument_message (app/messages.h).
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "page_api/dispatcher.h"
#include "page_api/messages.h"
#include "page_api/resources.h"

namespace orivane::page_api {

std::optional<std::string> text_argument(const nlohmann::json& args, const char* name);
std::optional<std::int64_t> integer_argument(const nlohmann::json& args, const char* name);
// A resource id: a whole number of zero or more.
std::optional<std::uint64_t> id_argument(const nlohmann::json& args, const char* name);

// Attaches `handler` as `command`, an operation on the resource of type T (`kind`, as refusals
// name it) that the call's "rid" names; the call is refused before the handler runs when there is
// no window, no such id, or a resource of another kind under it. `resources` outlives the
// dispatcher. Thread: main.
template <class T>
void set_resource_handler(Dispatcher& dispatcher, PageResources* resources, const char* command,
                          std::string_view kind,
                          std::function<CommandResult(T&, const nlohmann::json&)> handler) {
  dispatcher.set_handler_with_arguments(
      command, [resources, command, kind,
                handler = std::move(handler)](const nlohmann::json& args) -> CommandResult {
        if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
        auto id = id_argument(args, "rid");
        if (!id) return Error{invalid_argument_message(command, "rid")};
        auto resource = resources->get<T>(*id, kind);
        if (!resource) return resource.error();
        return handler(**resource, args);
      });
}

}  // namespace orivane::page_api
