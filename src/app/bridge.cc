#include "app/bridge.h"

#include <nlohmann/json.hpp>

#include "app/messages.h"

namespace orivane::app {

std::optional<PageCall> parse_page_call(std::string_view message) {
  auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  auto name = parsed.find("name");
  auto origin = parsed.find("origin");
  if (name == parsed.end() || !name->is_string() || origin == parsed.end() || !origin->is_string())
    return std::nullopt;
  return PageCall{name->get<std::string>(), origin->get<std::string>()};
}

std::string reply_message(const CommandResult& result) {
  nlohmann::ordered_json reply;
  if (result) {
    reply["ok"] = true;
    reply["value"] = *result;
  } else {
    reply["ok"] = false;
    reply["error"] = result.error().message;
  }
  // Replace, not throw, on text that is not UTF-8: an answer must always reach the page.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CommandBridge::handle(std::string_view window_label, std::string_view window_url,
                           const PageCall& call, std::optional<std::uint16_t> studio_port,
                           Reply reply) const {
  auto page = parse_url(window_url);
  if (!page || origin_of(*page) != call.frame_origin) {
    reply(Error{refused_command_message(call.command)});
    return;
  }
  if (!dispatcher_.knows(call.command)) {
    reply(Error{missing_command_message(call.command)});
    return;
  }
  if (!permissions_.allows(window_label, *page, call.command, studio_port)) {
    reply(Error{refused_command_message(call.command)});
    return;
  }
  dispatcher_.dispatch(call.command, std::move(reply));
}

}  // namespace orivane::app
