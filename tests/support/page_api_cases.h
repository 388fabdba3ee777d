// The walk of the page API's table: for every operation, calls made from its row's argument
// schema, one valid by it and one for each way of breaking each member (the wrong kind, past its
// bound, missing, an id that names nothing live or something of another kind), each with the
// exact answer the page must get. A new row is walked without a change here. Shared by the
// end-to-end walk in the real window and by the WebView2 host's test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge.h"
#include "app/messages.h"
#include "page_api/menus.h"
#include "page_api/messages.h"
#include "page_api/resources.h"
#include "page_api/table.h"
#include "platform/base64.h"

namespace orivane::testing {

struct PageApiCase {
  std::string operation;
  std::string what;  // "valid", "path: past its bound", ... for the failure messages
  nlohmann::json args;
  // The exact rejection the call must get; none for a call valid by the schema, which must not
  // be refused for its arguments (it may still be refused for what it asks, as an item that the
  // menu does not hold).
  std::optional<std::string> refusal;
};

// The page's live resources the walk names: one id of each kind ("image", "menu", "tray icon"),
// and an id that names nothing live.
struct WalkResources {
  std::map<std::string, std::uint64_t, std::less<>> live;
  std::uint64_t unknown = 0;
};

namespace page_api_walk {

using nlohmann::json;
using page_api::ArgumentKind;
using page_api::ArgumentRule;

// Arabic letters (two UTF-8 bytes each) and one ASCII letter where the bound is odd: `bytes`
// bytes in all, fewer characters, so that a bound counted in characters or UTF-16 units, or on
// the escaped text, shows.
inline std::string arabic_text(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; i + 2 <= bytes; i += 2) text += "ب";
  if (text.size() < bytes) text += 'a';
  return text;
}

// A value of a JSON member ("any JSON") that its operation takes: the menu operations read an
// item list and an item. A member named otherwise gets an empty object.
inline json json_example(std::string_view member) {
  if (member == "items") return json::array();
  if (member == "item") return json{{"separator", true}};
  if (member == "payload") return json{{"walked", "نعم"}};
  return json::object();
}

// The value that the schema takes for `rule`, small; none where no such value is at hand (a
// resource of a kind the walk holds none of).
inline std::optional<json> valid_value(const ArgumentRule& rule, const WalkResources& resources) {
  switch (rule.kind) {
    case ArgumentKind::kText:
      return json("a");
    case ArgumentKind::kInteger:
    case ArgumentKind::kPixel:
      return json(rule.min <= 0 && rule.max >= 0 ? 0 : rule.min);
    case ArgumentKind::kBoolean:
      return json(true);
    case ArgumentKind::kTextList:
      return json::array({"a"});
    case ArgumentKind::kResource: {
      auto found = resources.live.find(rule.resource);
      if (found == resources.live.end()) return std::nullopt;
      return json(found->second);
    }
    case ArgumentKind::kBytes:
      return json("AAAAAA==");  // four bytes
    case ArgumentKind::kJson:
      return json_example(rule.name);
  }
  return std::nullopt;
}

// The number past `bound` on its side, as JSON: 2^63 past the largest signed integer.
inline json past(std::int64_t bound, bool above) {
  if (above && bound == INT64_MAX) return json(std::uint64_t(INT64_MAX) + 1);
  return json(above ? bound + 1 : bound - 1);
}

// The schema by which an operation reads a member of "any JSON" itself: a menu's items (a list
// of them) and an item are read by the menu item's fields. Empty for a member read as it is.
inline std::span<const ArgumentRule> nested_schema(std::string_view member) {
  if (member == "items" || member == "item") return page_api::kMenuItemFields;
  return {};
}

// A value for `rule` other than the small valid one: `refused` says whether the schema refuses it
// (as the member's invalid argument, unless `refusal` names another text).
struct Variant {
  std::string how;
  json value;
  bool refused = true;
  std::optional<std::string> refusal;
};

// The values that break `rule`, each kind's own, and those valid at its bound; `valid` is the
// member's valid value.
inline std::vector<Variant> variants(const ArgumentRule& rule, const json& valid,
                                     const WalkResources& resources) {
  std::vector<Variant> out;
  const auto breaks = [&](std::string how, json value) {
    out.push_back({std::move(how), std::move(value), true, std::nullopt});
  };
  const auto holds = [&](std::string how, json value) {
    out.push_back({std::move(how), std::move(value), false, std::nullopt});
  };
  switch (rule.kind) {
    case ArgumentKind::kText:
      breaks("a number", 5);
      breaks("a list", json::array({"a"}));
      holds("at its bound", arabic_text(rule.max_bytes));
      holds("at its bound in ASCII", std::string(rule.max_bytes, 'a'));
      breaks("past its bound", arabic_text(rule.max_bytes + 1));
      break;
    case ArgumentKind::kInteger:
      breaks("text", "0");
      breaks("a fraction", 0.5);
      breaks("a boolean", true);
      breaks("below its range", past(rule.min, false));
      breaks("above its range", past(rule.max, true));
      break;
    case ArgumentKind::kPixel:
      breaks("text", "0");
      breaks("below its range", past(rule.min, false));
      breaks("above its range", past(rule.max, true));
      holds("rounded to its bound", double(rule.max) + 0.4);
      breaks("rounded past its bound", double(rule.max) + 0.6);
      break;
    case ArgumentKind::kBoolean:
      breaks("a number", 1);
      breaks("text", "true");
      break;
    case ArgumentKind::kTextList:
      breaks("text", "a");
      breaks("an entry not text", json::array({"a", 1}));
      holds("at its bound", std::vector<std::string>(rule.max_bytes, "a"));
      breaks("past its bound", std::vector<std::string>(rule.max_bytes + 1, "a"));
      break;
    case ArgumentKind::kResource:
      breaks("text", std::to_string(valid.get<std::uint64_t>()));
      breaks("a fraction", 1.5);
      breaks("negative", -1);
      out.push_back({"names nothing live", resources.unknown, true,
                     page_api::no_resource_message(resources.unknown)});
      for (const auto& [kind, id] : resources.live)
        if (kind != rule.resource)
          out.push_back({"a " + kind, id, true,
                         page_api::wrong_resource_kind_message(id, rule.resource)});
      break;
    case ArgumentKind::kBytes:
      breaks("a number", 5);
      breaks("not Base64", "@@@@");
      // Past its bound, which a call's arguments may not even carry as Base64 text.
      breaks("past its bound", platform::encode_base64(std::string(rule.max_bytes + 1, '\0')));
      break;
    case ArgumentKind::kJson:
      // Any value is of its kind, unless the operation reads it by a schema of its own: a list of
      // items, or an item.
      if (!nested_schema(rule.name).empty())
        breaks("not of its shape", rule.name == "items" ? json("a") : json::array());
      break;
  }
  return out;
}

}  // namespace page_api_walk

// The cases of every operation of `table`. Operations named in `breaking_only` (those whose
// valid call the test could not undo: closing the window, quitting) get only breaking calls.
// What the page's answer is, exactly: a call whose arguments are longer, as JSON, than a call
// may carry is refused for that before its schema is read.
inline std::vector<PageApiCase> page_api_cases(std::span<const page_api::Operation> table,
                                               const WalkResources& resources,
                                               const std::set<std::string>& breaking_only = {}) {
  using namespace page_api_walk;
  std::vector<PageApiCase> cases;
  for (const page_api::Operation& operation : table) {
    const std::string name(operation.name);
    const auto& schema = operation.arguments;
    json valid = json::object();
    bool complete = true;
    for (const ArgumentRule& rule : schema) {
      auto value = valid_value(rule, resources);
      if (!value) complete = false;
      else valid[std::string(rule.name)] = *value;
    }
    if (!complete) {
      // The walk holds no resource of a kind the row names: say so rather than walk less.
      cases.push_back({name, "a live resource of each kind it names", nullptr,
                       "the walk holds no resource of a kind this operation takes"});
      continue;
    }
    const auto add = [&](std::string what, json args, std::optional<std::string> refusal) {
      if (!refusal && breaking_only.contains(name)) return;
      if (args.dump().size() > app::kMaxCallArgumentsBytes)
        refusal = app::oversized_arguments_message(name, app::kMaxCallArgumentsBytes);
      cases.push_back({name, std::move(what), std::move(args), std::move(refusal)});
    };
    const auto with = [&](const ArgumentRule& rule, json value) {
      json args = valid;
      args[std::string(rule.name)] = std::move(value);
      return args;
    };

    add("valid", valid, std::nullopt);
    bool has_optional = false;
    json without_optional = valid;
    for (const ArgumentRule& rule : schema)
      if (rule.optional) {
        has_optional = true;
        without_optional[std::string(rule.name)] = nullptr;
      }
    if (has_optional) add("valid, optional members null", without_optional, std::nullopt);
    json with_unnamed = valid;
    with_unnamed["unnamed"] = json::array({1, "two"});  // what the schema does not name is ignored
    add("valid, with a member the schema does not name", with_unnamed, std::nullopt);
    if (!schema.empty())
      add("arguments not an object", json::array({"a"}),
          page_api::invalid_argument_message(name, schema.front().name));

    for (const ArgumentRule& rule : schema) {
      const std::string member(rule.name);
      const std::string refused = page_api::invalid_argument_message(name, member);
      if (!rule.optional) {
        json args = valid;
        args.erase(member);
        add(member + ": missing", args, refused);
        add(member + ": null", with(rule, nullptr), refused);
      }
      for (Variant& v : variants(rule, valid[member], resources))
        add(member + ": " + v.how, with(rule, std::move(v.value)),
            v.refused ? std::optional(v.refusal.value_or(refused)) : std::nullopt);

      // A member read by a schema of its own (a menu's items, an item): each of its fields broken
      // in an item that is otherwise valid, refused with the field's name.
      const auto fields = nested_schema(member);
      if (fields.empty()) continue;
      json item = json::object();
      for (const ArgumentRule& field : fields)
        if (auto value = valid_value(field, resources)) item[std::string(field.name)] = *value;
      item["separator"] = false;
      const auto shaped = [&](json changed) {
        return rule.name == "items" ? json::array({std::move(changed)}) : changed;
      };
      add(member + ": an item with every field", with(rule, shaped(item)), std::nullopt);
      for (const ArgumentRule& field : fields)
        for (Variant& v : variants(field, item[std::string(field.name)], resources)) {
          json changed = item;
          changed[std::string(field.name)] = std::move(v.value);
          add(member + ": an item's " + std::string(field.name) + ": " + v.how,
              with(rule, shaped(std::move(changed))),
              v.refused ? std::optional(v.refusal.value_or(
                              page_api::invalid_argument_message(name, field.name)))
                        : std::nullopt);
        }
    }
  }
  return cases;
}

}  // namespace orivane::testing
