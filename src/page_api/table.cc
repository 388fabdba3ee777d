/*
 * Builds the operation table once from the four group tables, and derives from it the lookup by
 * name, the permission identifiers and the Markdown index.
 */
#include "page_api/table.h"

#include <algorithm>

namespace orivane::page_api {
namespace {

std::vector<Operation> all_operations() {
  std::vector<Operation> all;
  // Core rows first, then images, menus and trays: this is the order of the page's groups and of
  // the index rows.
  for (auto group : {core_operations(), image_operations(), menu_operations(), tray_operations()})
    for (auto& operation : group) all.push_back(std::move(operation));
  return all;
}

// How the index writes an argument's schema.
std::string describe(const ArgumentRule& rule) {
  std::string kind;
  switch (rule.kind) {
    case ArgumentKind::kText:
      kind = "text ≤ " + std::to_string(rule.max_bytes) + " bytes";
      break;
    case ArgumentKind::kInteger:
      kind = "integer " + std::to_string(rule.min) + "…" + std::to_string(rule.max);
      break;
    case ArgumentKind::kPixel:
      kind = "number " + std::to_string(rule.min) + "…" + std::to_string(rule.max) + ", rounded";
      break;
    case ArgumentKind::kBoolean:
      kind = "boolean";
      break;
    case ArgumentKind::kTextList:
      // For a text list, max_bytes is written as the number of texts.
      kind = "≤ " + std::to_string(rule.max_bytes) + " texts";
      break;
    case ArgumentKind::kResource:
      kind = std::string(rule.resource) + " id";
      break;
    case ArgumentKind::kBytes:
      kind = "bytes ≤ " + std::to_string(rule.max_bytes);
      break;
    case ArgumentKind::kJson:
      kind = "JSON";
      break;
  }
  return "`" + std::string(rule.name) + (rule.optional ? "?" : "") + "` " + kind;
}

}  // namespace

std::span<const Operation> operations() {
  // A function-local static is built once, on the first call, even with several threads; the span
  // points into it for the rest of the program.
  static const std::vector<Operation> table = all_operations();
  return table;
}

const Operation* find_operation(std::string_view name) {
  auto table = operations();
  // A linear search: if two rows shared a name, the first would win. An unknown name answers null.
  auto found = std::find_if(table.begin(), table.end(),
                            [name](const Operation& operation) { return operation.name == name; });
  return found == table.end() ? nullptr : &*found;
}

std::string permission_identifier(std::string_view name, bool allow) {
  std::string identifier = allow ? "allow-" : "deny-";
  // Example: "tray_set_tooltip" allowed becomes "allow-tray-set-tooltip".
  for (char c : name) identifier += c == '_' ? '-' : c;
  return identifier;
}

std::string operation_index_markdown() {
  std::string index =
      "| Page function | Operation | Arguments | What it does |\n|---|---|---|---|\n";
  for (const Operation& operation : operations()) {
    std::string arguments;
    for (const ArgumentRule& rule : operation.arguments)
      arguments += (arguments.empty() ? "" : ", ") + describe(rule);
    // A row reads, for instance, "| `orivane.tray.setTooltip` | `tray_set_tooltip` | `rid` tray
    // icon id, `tooltip?` text ≤ N bytes | Changes the icon's tooltip; null takes it away. |".
    index += "| `orivane." + std::string(operation.group) + "." + std::string(operation.member) +
             "` | `" + std::string(operation.name) + "` | " +
             (arguments.empty() ? "none" : arguments) + " | " +
             std::string(operation.description) + " |\n";
  }
  return index;
}

}  // namespace orivane::page_api
