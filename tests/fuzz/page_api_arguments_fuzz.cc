// The page API's argument reader against calls made from the operations' own schemas: the input
// picks an operation and, for each member of its schema, a value that keeps or breaks it (the
// right kind at or past its bounds, another kind, null, missing); the rest of the input is raw
// JSON text read as the call's arguments as well. Whatever the call, the reader answers: either
// typed values for every required member, each within its bounds, or exactly one refusal naming
// the operation and a member of its schema (or the resource table's answer).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/fuzz_check.h"
#include "page_api/images.h"
#include "page_api/menus.h"
#include "page_api/messages.h"
#include "page_api/table.h"

using namespace orivane;
using namespace orivane::page_api;
using nlohmann::json;

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

json text_of(std::size_t bytes, std::uint8_t fill) { return std::string(bytes, char('a' + fill % 26)); }

// A value for `rule`, chosen by `choice`: 0-3 fit the schema, the others break it.
json value_for(const ArgumentRule& rule, std::uint8_t choice, std::uint64_t image_id) {
  switch (choice % 8) {
    case 4: return nullptr;
    case 5: return json::object();
    case 6: return json::array({1, "a"});
    case 7: return "\xed\xa0\x80";  // not UTF-8 at all
    default: break;
  }
  const bool edge = choice % 4 == 1, past = choice % 4 == 2;
  switch (rule.kind) {
    case ArgumentKind::kText:
      return text_of(past ? rule.max_bytes + 1 : edge ? rule.max_bytes : 3, choice);
    case ArgumentKind::kInteger:
    case ArgumentKind::kPixel:
      if (past)
        return choice % 2 ? json(static_cast<std::uint64_t>(rule.max) + 1)
                          : json(static_cast<double>(rule.max) + 0.6);
      return edge ? json(rule.min) : json(rule.min + (rule.max - rule.min) / 2);
    case ArgumentKind::kBoolean:
      return past ? json(1) : json(edge);
    case ArgumentKind::kTextList: {
      json list = json::array();
      const std::size_t count = past ? rule.max_bytes + 1 : edge ? rule.max_bytes : 2;
      for (std::size_t i = 0; i < count; ++i) list.push_back(past && i == 0 ? json(5) : json("p"));
      return list;
    }
    case ArgumentKind::kResource:
      return past ? json(image_id + 1000) : edge ? json(-1) : json(image_id);
    case ArgumentKind::kBytes:
      return past ? json("not base64!") : json("AAAA");
    case ArgumentKind::kJson:
      return past ? json::array({json::object({{"id", "x"}})}) : json::object({{"k", choice}});
  }
  return nullptr;
}

bool names_a_member(const Operation& operation, const std::string& refusal) {
  for (const auto& rule : operation.arguments)
    if (refusal == invalid_argument_message(operation.name, rule.name)) return true;
  return refusal == std::string(kNoWindowMessage) ||
         refusal.rfind("resource ", 0) == 0;  // the resource table's own answers
}

void check(const Operation& operation, const json& args, PageResources& resources) {
  auto read = read_arguments(operation.name, operation.arguments, args, &resources);
  if (!read) {
    FUZZ_CHECK(names_a_member(operation, read.error().message));
    return;
  }
  for (const auto& rule : operation.arguments) {
    if (!read->has(rule.name)) {
      FUZZ_CHECK(rule.optional);
      continue;
    }
    switch (rule.kind) {
      case ArgumentKind::kText:
        FUZZ_CHECK(read->text(rule.name).size() <= rule.max_bytes);
        break;
      case ArgumentKind::kInteger:
      case ArgumentKind::kPixel:
        FUZZ_CHECK(read->integer(rule.name) >= rule.min && read->integer(rule.name) <= rule.max);
        break;
      case ArgumentKind::kTextList:
        FUZZ_CHECK(read->texts(rule.name).size() <= rule.max_bytes);
        break;
      case ArgumentKind::kResource:
        FUZZ_CHECK(resources.find(read->resource_id(rule.name), rule.resource).has_value());
        break;
      case ArgumentKind::kBytes:
        FUZZ_CHECK(read->text(rule.name).size() <= rule.max_bytes);
        break;
      default:
        break;
    }
  }
  // A menu's items go on to the menu reader, which must answer too.
  if (operation.name == "menu_new") (void)parse_menu_items(operation.name, read->json("items"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto table = operations();
  Input input{data, size};
  const Operation& operation = table[input.next() % table.size()];
  PageResources resources;
  const auto image_id = *resources.add(std::make_unique<ImageResource>(platform::RgbaImage{1, 1, "abcd"}));
  json args = json::object();
  for (const auto& rule : operation.arguments) {
    const std::uint8_t choice = input.next();
    if (choice == 0xFF) continue;  // missing
    args[std::string(rule.name)] = value_for(rule, choice, image_id);
  }
  check(operation, args, resources);
  const auto rest = fuzz::as_text(data + input.at, size - input.at);
  auto raw = json::parse(rest, nullptr, /*allow_exceptions=*/false);
  if (!raw.is_discarded()) check(operation, raw, resources);
  return 0;
}
