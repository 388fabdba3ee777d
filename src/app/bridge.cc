#include "app/bridge.h"

#include <nlohmann/json.hpp>

#include "app/messages.h"
#include "page_api/messages.h"

namespace orivane::app {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of the escape "\uXXXX" at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  for (std::size_t i = at + 2; i < at + 6; ++i)
    if (!is_hex(text[i])) return -1;
  return std::stol(std::string(text.substr(at + 2, 4)), nullptr, 16);
}

// JSON text with every escape of a lone surrogate turned into "\ufffd"; a JSON reader refuses
// those, while a page writes them for any string cut in the middle of a pair.
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      out += text[at++];
      continue;
    }
    const long unit = escaped_unit(text, at);
    if (unit < 0) {  // another escape: copied whole, so that "\\u" is not taken for one
      out.append(text.substr(at, 2));
      at += 2;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const long next = escaped_unit(text, at + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(at, 12));
        at += 12;
        continue;
      }
    }
    out.append(high || low ? std::string_view("\\ufffd") : text.substr(at, 6));
    at += 6;
  }
  return out;
}

}  // namespace

std::optional<PageCall> parse_page_call(std::string_view posted) {
  auto parsed = nlohmann::json::parse(posted, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  auto id = parsed.find("orivane-call");
  if (id == parsed.end() || !id->is_number_integer()) return std::nullopt;
  PageCall call{id->get<std::int64_t>(), {}, nullptr, std::nullopt, {}};
  const Error malformed{std::string(kMalformedCallMessage)};
  auto name = parsed.find("name");
  if (name == parsed.end() || !name->is_string()) {
    call.refusal = malformed;
    return call;
  }
  call.command = name->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end()) {
    if (!args->is_string()) {
      call.refusal = malformed;
      return call;
    }
    const auto& text = args->get_ref<const std::string&>();
    if (text.size() > kMaxCallArgumentsBytes) {
      // Only an operation that reads its arguments is refused for them: the others ignore them.
      call.args_refusal = oversized_arguments_message(call.command, kMaxCallArgumentsBytes);
      return call;
    }
    call.args = nlohmann::json::parse(replace_lone_surrogates(text), nullptr,
                                      /*allow_exceptions=*/false);
    if (call.args.is_discarded()) {
      call.args = nullptr;
      call.refusal = malformed;
    }
  }
  return call;
}

std::optional<std::string> calling_origin(const platform::ui::PageCallSender& sender) {
  // The serialisation of an opaque origin: such a document is nobody's, whatever its address.
  constexpr std::string_view kOpaqueOrigin = "null";
  if (!sender.security_origin.empty()) {
    if (sender.security_origin == kOpaqueOrigin) return std::nullopt;
    return sender.security_origin;
  }
  // A frame's address says nothing of its origin: a sandboxed frame of the page's own address,
  // a srcdoc, data: or blob: frame may each have an opaque one.
  if (sender.from_frame) return std::nullopt;
  auto address = parse_url(sender.document_url);
  if (!address || address->host.empty()) return std::nullopt;
  return origin_of(*address);
}

namespace {

// Written once for every host; the host's transport comes in as the argument. Arguments travel
// as JSON text, so that the native side reads one bounded string.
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
        // Arguments that cannot be written as JSON (a function, a cycle, a BigInt) go as none:
        // the six commands ignore them, and an operation refuses the members it misses.
        let text;
        try {
          text = JSON.stringify(args === undefined ? null : args);
        } catch (error) {
          text = undefined;
        }
        const call = {'orivane-call': ++next, name: String(name)};
        if (typeof text === 'string') call.args = text;
        const id = call['orivane-call'];
        pending.set(id, {resolve, reject});
        try {
          transport.post(call);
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
  // Last, so that nothing in the page API's text is taken for a placeholder.
  replace_all(script, "PAGE_API", page_api.empty() ? std::string("() => ({})") : std::string(page_api));
  return script;
}

std::string reply_message(std::int64_t id, const CommandResult& result) {
  // Written around the one JSON value it carries, in this order (the call's id, then "ok"),
  // without a second, order-keeping kind of JSON object in the program for three keys. Replace,
  // not throw, on text that is not UTF-8: an answer must always reach the page.
  const auto text_of = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const std::string head = "{\"orivane-reply\":" + std::to_string(id);
  if (result) return head + ",\"ok\":true,\"value\":" + text_of(*result) + "}";
  return head + ",\"ok\":false,\"error\":" + text_of(result.error().message) + "}";
}

void CommandBridge::handle(std::string_view window_label, std::string_view window_url,
                           const platform::ui::PageCallSender& sender, std::string_view posted,
                           std::optional<std::uint16_t> studio_port,
                           std::function<void(std::string)> answer) const {
  auto call = parse_page_call(posted);
  if (!call) {
    answer({});
    return;
  }
  auto reply = [id = call->id, answer = std::move(answer)](CommandResult result) {
    answer(reply_message(id, result));
  };
  if (call->refusal) {
    reply(*call->refusal);
    return;
  }
  auto page = parse_url(window_url);
  auto origin = calling_origin(sender);
  if (!page || !origin || *origin != origin_of(*page)) {
    reply(Error{page_api::refused_command_message(call->command)});
    return;
  }
  // The permission model first: a page that may call nothing learns nothing, not even which
  // names exist.
  if (!permissions_.allows(window_label, *page, call->command, studio_port)) {
    reply(Error{page_api::refused_command_message(call->command)});
    return;
  }
  if (!dispatcher_.knows(call->command)) {
    reply(Error{page_api::missing_command_message(call->command)});
    return;
  }
  if (!call->args_refusal.empty() && dispatcher_.reads_arguments(call->command)) {
    reply(Error{call->args_refusal});
    return;
  }
  dispatcher_.dispatch(call->command, call->args, std::move(reply));
}

}  // namespace orivane::app
