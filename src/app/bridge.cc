#include "app/bridge.h"

#include <nlohmann/json.hpp>

#include "app/messages.h"

namespace orivane::app {

Result<PageCall> parse_page_call(std::string_view message) {
  const Error malformed{std::string(kMalformedCallMessage)};
  auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return malformed;
  auto name = parsed.find("name");
  auto origin = parsed.find("origin");
  if (name == parsed.end() || !name->is_string() || origin == parsed.end() || !origin->is_string())
    return malformed;
  PageCall call{name->get<std::string>(), origin->get<std::string>(), nullptr};
  if (auto args = parsed.find("args"); args != parsed.end()) {
    if (!args->is_string()) return malformed;
    const auto& text = args->get_ref<const std::string&>();
    if (text.size() > kMaxCallArgumentsBytes)
      return Error{oversized_arguments_message(call.command, kMaxCallArgumentsBytes)};
    call.args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (call.args.is_discarded()) return malformed;
  }
  return call;
}

namespace {

// Written once for every host; the host's transport comes in as the argument. Arguments travel
// as JSON text, so that what cannot be written as JSON is refused here, in the page, with a
// plain answer, and the native side reads one bounded string.
constexpr std::string_view kPageBridgeScript = R"JS((transport) => {
  if (Object.prototype.hasOwnProperty.call(window, 'orivane')) return;
  const pending = new Map();
  let next = 0;
  let available = true;
  try {
    transport.listen((data) => {
      if (!data || typeof data !== 'object' || typeof data['orivane-reply'] !== 'number') return;
      const call = pending.get(data['orivane-reply']);
      if (!call) return;
      pending.delete(data['orivane-reply']);
      if (data.ok) call.resolve(data.value === undefined ? null : data.value);
      else call.reject(data.error);
    });
  } catch (error) {
    available = false;
  }
  const bridge = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        if (!available) {
          reject(UNAVAILABLE);
          return;
        }
        let text;
        try {
          text = JSON.stringify(args === undefined ? null : args);
        } catch (error) {
          text = undefined;
        }
        if (typeof text !== 'string') {
          reject(NOT_JSON);
          return;
        }
        const id = ++next;
        pending.set(id, {resolve, reject});
        try {
          transport.post({'orivane-call': id, name: String(name), args: text});
        } catch (error) {
          pending.delete(id);
          reject(UNAVAILABLE);
        }
      });
    },
  };
  // The page API's groups join invoke, built on it alone; then nothing of it can be replaced.
  Object.assign(bridge, (PAGE_API)(bridge.invoke));
  Object.freeze(bridge);
  Object.defineProperty(window, 'orivane', {value: bridge, enumerable: false});
})JS";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string page_bridge_script(std::string_view page_api) {
  std::string script(kPageBridgeScript);
  // The texts go in as JSON string literals.
  replace_all(script, "UNAVAILABLE", nlohmann::json(kBridgeUnavailableMessage).dump());
  replace_all(script, "NOT_JSON", nlohmann::json(kArgumentsNotJsonMessage).dump());
  // Last, so that nothing in the page API's text is taken for a placeholder.
  replace_all(script, "PAGE_API", page_api.empty() ? std::string("() => ({})") : std::string(page_api));
  return script;
}

std::string reply_message(const CommandResult& result) {
  // Written around the one JSON value it carries, in this order ("ok" first), without a second,
  // order-keeping kind of JSON object in the program for two keys. Replace, not throw, on text
  // that is not UTF-8: an answer must always reach the page.
  const auto text_of = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (result) return "{\"ok\":true,\"value\":" + text_of(*result) + "}";
  return "{\"ok\":false,\"error\":" + text_of(result.error().message) + "}";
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
  dispatcher_.dispatch(call.command, call.args, std::move(reply));
}

}  // namespace orivane::app
