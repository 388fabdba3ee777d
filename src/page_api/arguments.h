// The arguments of a page API call, read once against the operation's schema (its row in
// page_api/table.h): the schema says each member's name, kind and bounds, the reader checks the
// page's JSON object against it and hands the handler typed values. Every refusal is one text,
// invalid_argument_message(operation, member) (page_api/messages.h), or, for a resource id that
// names nothing live or something of another kind, the resource table's own answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "page_api/resources.h"
#include "platform/result.h"

namespace orivane::page_api {

enum class ArgumentKind {
  kText,       // text of at most `max_bytes` UTF-8 bytes
  kInteger,    // a whole number from `min` to `max`
  kPixel,      // any number from `min` to `max`, rounded to the nearest whole number
  kBoolean,    // true or false
  kTextList,   // a list of at most `max_bytes` texts (the entries' count)
  kResource,   // the id of a live resource of the kind `resource`
  kBytes,      // Base64 text of at most `max_bytes` bytes once decoded
  kJson,       // any JSON value (an event's payload)
};

struct ArgumentRule {
  std::string_view name;
  ArgumentKind kind = ArgumentKind::kText;
  std::size_t max_bytes = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::string_view resource;  // kResource: "image", "menu", "tray icon"
  bool optional = false;      // may be missing or null; the handler then sees it absent
};

constexpr ArgumentRule text(std::string_view name, std::size_t max_bytes) {
  return {name, ArgumentKind::kText, max_bytes, 0, 0, {}, false};
}
constexpr ArgumentRule integer(std::string_view name, std::int64_t min, std::int64_t max) {
  return {name, ArgumentKind::kInteger, 0, min, max, {}, false};
}
constexpr ArgumentRule pixel(std::string_view name, std::int64_t min, std::int64_t max) {
  return {name, ArgumentKind::kPixel, 0, min, max, {}, false};
}
constexpr ArgumentRule boolean(std::string_view name) { return {name, ArgumentKind::kBoolean, 0, 0, 0, {}, false}; }
constexpr ArgumentRule text_list(std::string_view name, std::size_t max_entries) {
  return {name, ArgumentKind::kTextList, max_entries, 0, 0, {}, false};
}
constexpr ArgumentRule resource(std::string_view name, std::string_view kind) {
  return {name, ArgumentKind::kResource, 0, 0, 0, kind, false};
}
constexpr ArgumentRule bytes(std::string_view name, std::size_t max_bytes) {
  return {name, ArgumentKind::kBytes, max_bytes, 0, 0, {}, false};
}
constexpr ArgumentRule any_json(std::string_view name) { return {name, ArgumentKind::kJson, 0, 0, 0, {}, false}; }
constexpr ArgumentRule optional(ArgumentRule rule) {
  rule.optional = true;
  return rule;
}

// The checked values of one call, by member name. Asking for a member the schema does not
// declare, or as another kind, is a fault of the handler: it throws, and the dispatcher answers
// with the exception's text.
class Arguments {
 public:
  bool has(std::string_view name) const;
  const std::string& text(std::string_view name) const;
  std::int64_t integer(std::string_view name) const;  // kInteger and kPixel
  bool boolean(std::string_view name) const;
  const std::vector<std::string>& texts(std::string_view name) const;
  const nlohmann::json& json(std::string_view name) const;  // kJson; null when absent
  std::uint64_t resource_id(std::string_view name) const;
  // The resource, already checked to be live and of the declared kind.
  template <class T>
  T& resource(std::string_view name) const {
    return dynamic_cast<T&>(*std::get<ResourceValue>(find(name)).resource);
  }

 private:
  friend Result<Arguments> read_arguments(std::string_view, std::span<const ArgumentRule>,
                                          const nlohmann::json&, PageResources*);
  struct ResourceValue {
    std::uint64_t id = 0;
    PageResources::Resource* resource = nullptr;
  };
  using Value = std::variant<std::string, std::int64_t, bool, std::vector<std::string>,
                             nlohmann::json, ResourceValue>;
  const Value& find(std::string_view name) const;

  std::vector<std::pair<std::string_view, Value>> values_;
};

// Checks `args` (the page's JSON value; null when it gave none) against `schema`, for the
// operation `operation`. Members the schema does not name are ignored. `resources` resolves
// resource ids; null refuses every call with a resource argument as the window's absence.
// Thread: main where resources are involved, else any.
Result<Arguments> read_arguments(std::string_view operation, std::span<const ArgumentRule> schema,
                                 const nlohmann::json& args, PageResources* resources);

}  // namespace orivane::page_api
