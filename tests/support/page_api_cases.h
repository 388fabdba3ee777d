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
    if (!schema.empty())
      add("arguments not an object", json::array({"a"}),
          page_api::invalid_argument_message(name, schema.front().name));

    for (const ArgumentRule& rule : schema) {
      const std::string member(rule.name);
      const std::string refused = page_api::invalid_argument_message(name, member);
      const auto breaks = [&](const std::string& how, json value) {
        add(member + ": " + how, with(rule, std::move(value)), refused);
      };
      if (!rule.optional) {
        json args = valid;
        args.erase(member);
        add(member + ": missing", args, refused);
        breaks("null", nullptr);
      }
      switch (rule.kind) {
        case ArgumentKind::kText:
          breaks("a number", 5);
          breaks("a list", json::array({"a"}));
          add(member + ": at its bound", with(rule, arabic_text(rule.max_bytes)), std::nullopt);
          add(member + ": at its bound in ASCII", with(rule, std::string(rule.max_bytes, 'a')),
              std::nullopt);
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
          add(member + ": rounded to its bound", with(rule, double(rule.max) + 0.4), std::nullopt);
          breaks("rounded past its bound", double(rule.max) + 0.6);
          break;
        case ArgumentKind::kBoolean:
          breaks("a number", 1);
          breaks("text", "true");
          break;
        case ArgumentKind::kTextList:
          breaks("text", "a");
          breaks("an entry not text", json::array({"a", 1}));
          add(member + ": at its bound", with(rule, std::vector<std::string>(rule.max_bytes, "a")),
              std::nullopt);
          breaks("past its bound", std::vector<std::string>(rule.max_bytes + 1, "a"));
          break;
        case ArgumentKind::kResource: {
          breaks("text", std::to_string(valid[member].get<std::uint64_t>()));
          breaks("negative", -1);
          add(member + ": names nothing live", with(rule, resources.unknown),
              page_api::no_resource_message(resources.unknown));
          for (const auto& [kind, id] : resources.live)
            if (kind != rule.resource)
              add(member + ": a " + kind, with(rule, id),
                  page_api::wrong_resource_kind_message(id, rule.resource));
          break;
        }
        case ArgumentKind::kBytes:
          breaks("a number", 5);
          breaks("not Base64", "@@@@");
          // Past its bound, which a call's arguments may not even carry as Base64 text.
          breaks("past its bound", platform::encode_base64(std::string(rule.max_bytes + 1, '\0')));
          break;
        case ArgumentKind::kJson:
          break;  // any value is of its kind
      }
    }
  }
  return cases;
}

}  // namespace orivane::testing
