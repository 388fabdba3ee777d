#include "page_api/events.h"

#include <algorithm>

#include "page_api/menus.h"
#include "page_api/messages.h"
#include "page_api/trays.h"

namespace orivane::page_api {
namespace {

std::string compact(const nlohmann::json& value) {
  // Ill-formed UTF-8 becomes U+FFFD rather than an exception; every character outside ASCII is
  // escaped, so the text can stand in a script as it is.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool is_event_name(std::string_view event) {
  if (event.empty() || event.size() > 128) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == ':' || c == '/' || c == '.';
  });
}

bool is_shell_event(std::string_view event) {
  return event.starts_with("tlx-") || event == kMenuItemEvent || event == kTrayIconClickEvent;
}

PageEvents::PageEvents(std::function<void(std::string script)> evaluate)
    : evaluate_(std::move(evaluate)) {}

Result<std::uint64_t> PageEvents::listen(std::string_view event, bool once) {
  if (!is_event_name(event)) return Error{invalid_event_name_message(event)};
  std::lock_guard lock(mutex_);
  if (listeners_.size() >= kMaxListeners) return Error{std::string(kTooManyListenersMessage)};
  const std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::string(event), once});
  return id;
}

void PageEvents::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

Result<void> PageEvents::emit(std::string_view event, const nlohmann::json& payload) {
  if (!is_event_name(event)) return Error{invalid_event_name_message(event)};
  // The bound is on the payload's UTF-8 bytes; the script carries it escaped to ASCII, which
  // may be longer (six characters for each non-ASCII code unit).
  const std::string utf8 = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (utf8.size() > kMaxPayloadBytes) return Error{std::string(kPayloadTooLargeMessage)};
  const std::string payload_text = compact(payload);
  nlohmann::json ids = nlohmann::json::array();
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_)
      if (listener.event == event) ids.push_back(listener.id);
    std::erase_if(listeners_,
                  [event](const Listener& listener) { return listener.once && listener.event == event; });
  }
  if (ids.empty()) return {};
  // The entry point is looked up when the script runs: a document without the page API (a page
  // the window was sent to that is not the studio) simply has none.
  const std::string entry(kEventEntryPoint);
  evaluate_("window." + entry + "&&window." + entry + "(" + compact(std::string(event)) + "," +
            payload_text + "," + compact(ids) + ")");
  return {};
}

Result<void> PageEvents::emit_from_page(std::string_view event, const nlohmann::json& payload) {
  if (is_shell_event(event)) return Error{shell_event_message(event)};
  return emit(event, payload);
}

void PageEvents::page_changed() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::size_t PageEvents::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace orivane::page_api
