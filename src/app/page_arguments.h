// The members of a page API call's arguments, read as the operations expect them; nullopt when
// the member is missing or of another type, which the operation refuses with
// invalid_argument_message (app/messages.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orivane::app {

std::optional<std::string> text_argument(const nlohmann::json& args, const char* name);
std::optional<std::int64_t> integer_argument(const nlohmann::json& args, const char* name);
// A resource id: a whole number of zero or more.
std::optional<std::uint64_t> id_argument(const nlohmann::json& args, const char* name);

}  // namespace orivane::app
