#include "page_api/arguments.h"

namespace orivane::page_api {

using nlohmann::json;

std::optional<std::string> text_argument(const json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> integer_argument(const json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(name);
  if (found == args.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

std::optional<std::uint64_t> id_argument(const json& args, const char* name) {
  auto value = integer_argument(args, name);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace orivane::page_api
