/*
 * Reads a page call's JSON arguments into typed values, one schema rule at a time, and hands them
 * back to the handler by member name. read_arguments walks the schema in order, checks each
 * member's kind and bounds, and resolves resource ids through PageResources; the first refusal
 * ends the read. Each accepted value is appended to values_, where the accessors find it by a
 * linear search.
 */
#include "page_api/arguments.h"

#include <cmath>
#include <stdexcept>

#include "page_api/messages.h"
#include "platform/base64.h"

namespace orivane::page_api {

using nlohmann::json;

bool Arguments::has(std::string_view name) const {
  for (const auto& [member, value] : values_)
    if (member == name) return true;
  return false;
}

const Arguments::Value& Arguments::find(std::string_view name) const {
  for (const auto& [member, value] : values_)
    if (member == name) return value;
  throw std::logic_error("the operation reads the argument " + std::string(name) +
                         ", which it did not get");
}

// std::get throws when the member was stored as another kind, so each accessor fits only the kinds
// that store its alternative.
const std::string& Arguments::text(std::string_view name) const {
  return std::get<std::string>(find(name));
}
std::int64_t Arguments::integer(std::string_view name) const {
  return std::get<std::int64_t>(find(name));
}
bool Arguments::boolean(std::string_view name) const { return std::get<bool>(find(name)); }
const std::vector<std::string>& Arguments::texts(std::string_view name) const {
  return std::get<std::vector<std::string>>(find(name));
}
const nlohmann::json& Arguments::json(std::string_view name) const {
  // A function-local static keeps the returned reference valid, so an optional kJson member the
  // page left out reads as null.
  static const nlohmann::json kNull;
  return has(name) ? std::get<nlohmann::json>(find(name)) : kNull;
}
std::uint64_t Arguments::resource_id(std::string_view name) const {
  return std::get<ResourceValue>(find(name)).id;
}

Result<Arguments> read_arguments(std::string_view operation, std::span<const ArgumentRule> schema,
                                 const json& args, PageResources* resources) {
  static const json kEmpty = json::object();
  // A call without arguments is read as an empty object, so that an operation whose members are
  // all optional takes it; anything else that is not an object is refused by its first member.
  const json& object = args.is_null() ? kEmpty : args;
  Arguments read;
  for (const ArgumentRule& rule : schema) {
    // Built per rule so the refusal names the member being read. The object check sits inside the
    // loop, so with an empty schema any value yields empty Arguments.
    const Error refused{invalid_argument_message(operation, rule.name)};
    if (!object.is_object()) return refused;
    auto found = object.find(rule.name);
    // A null member counts as missing, so an optional one may be sent as null and is then not
    // stored.
    if (found == object.end() || found->is_null()) {
      if (rule.optional) continue;
      return refused;
    }
    const json& value = *found;
    switch (rule.kind) {
      case ArgumentKind::kText: {
        if (!value.is_string() || value.get_ref<const std::string&>().size() > rule.max_bytes)
          return refused;
        read.values_.emplace_back(rule.name, value.get<std::string>());
        break;
      }
      case ArgumentKind::kInteger: {
        if (!value.is_number_integer()) return refused;
        // An unsigned JSON number above INT64_MAX would wrap when read as int64_t, so it is
        // compared as unsigned first: 18446744073709551615 against max INT64_MAX is refused here.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(rule.max))
          return refused;
        const auto number = value.get<std::int64_t>();
        if (number < rule.min || number > rule.max) return refused;
        read.values_.emplace_back(rule.name, number);
        break;
      }
      case ArgumentKind::kPixel: {
        if (!value.is_number()) return refused;
        // Halves round away from zero: with min 0 and max 100, 100.4 becomes 100 and is taken,
        // while 100.5 becomes 101 and is refused. The negated test also refuses NaN.
        const double number = std::round(value.get<double>());
        if (!(number >= static_cast<double>(rule.min) && number <= static_cast<double>(rule.max)))
          return refused;
        read.values_.emplace_back(rule.name, static_cast<std::int64_t>(number));
        break;
      }
      case ArgumentKind::kBoolean: {
        if (!value.is_boolean()) return refused;
        read.values_.emplace_back(rule.name, value.get<bool>());
        break;
      }
      case ArgumentKind::kTextList: {
        // Here max_bytes counts entries; each text's length is not bounded.
        if (!value.is_array() || value.size() > rule.max_bytes) return refused;
        std::vector<std::string> texts;
        for (const auto& entry : value) {
          if (!entry.is_string()) return refused;
          texts.push_back(entry.get<std::string>());
        }
        read.values_.emplace_back(rule.name, std::move(texts));
        break;
      }
      case ArgumentKind::kResource: {
        // Any non-negative integer passes this test; the resource table alone decides whether the
        // id names something live of the rule's kind, and its error is returned unchanged.
        if (!value.is_number_integer() ||
            (!value.is_number_unsigned() && value.get<std::int64_t>() < 0))
          return refused;
        if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
        const auto id = value.get<std::uint64_t>();
        auto resource = resources->find(id, rule.resource);
        if (!resource) return resource.error();
        read.values_.emplace_back(rule.name, Arguments::ResourceValue{id, *resource});
        break;
      }
      case ArgumentKind::kBytes: {
        if (!value.is_string()) return refused;
        auto decoded = platform::decode_base64(value.get_ref<const std::string&>());
        // The bound applies to the decoded bytes, not the Base64 text: 8 characters decode to 6
        // bytes.
        if (!decoded || decoded->size() > rule.max_bytes) return refused;
        read.values_.emplace_back(rule.name, std::move(*decoded));
        break;
      }
      case ArgumentKind::kJson:
        read.values_.emplace_back(rule.name, value);
        break;
    }
  }
  return read;
}

}  // namespace orivane::page_api
