// The events of the page in the window "main": the listeners it registered, the events it emits
// and the events the shell sends it. Listeners live here, so that a listener is a permission-
// checked call like any other and the shell decides what reaches the page; the page keeps only
// its handlers, found by the listener's id when an event is delivered.
//
// A delivery is a script evaluated in the page's top document that calls the page API's entry
// point (kEventEntryPoint) with the event's name, its payload and the ids of the listeners it is
// for. Ids are never reused, so a delivery meant for a document that has since been replaced
// finds no handler in the new one and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace orivane::page_api {

// The page API's function that receives deliveries (see page_api_script.h).
inline constexpr std::string_view kEventEntryPoint = "__orivaneEvent";

class PageEvents {
 public:
  // A page holds at most this many listeners at once.
  static constexpr std::size_t kMaxListeners = 1000;
  // An event's payload, as compact JSON, is at most this many UTF-8 bytes.
  static constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

  // `evaluate` runs a script in the window's top document (Thread: any).
  explicit PageEvents(std::function<void(std::string script)> evaluate);

  // Registers a listener for `event`; `once` ones go after their first delivery. The answer is
  // the listener's id. Thread: any.
  Result<std::uint64_t> listen(std::string_view event, bool once);
  // Removes a listener; an id that is not (or no longer) registered changes nothing.
  // Thread: any.
  void unlisten(std::uint64_t id);
  // Delivers `event` with `payload` to its listeners; nothing is sent when it has none. The page's
  // own events and the shell's take the same way. Thread: any.
  Result<void> emit(std::string_view event, const nlohmann::json& payload);

  // The page's own emit: as emit, but a name of the shell's own events (is_shell_event) is
  // refused, so that a listener can trust that such an event came from the shell. Thread: any.
  Result<void> emit_from_page(std::string_view event, const nlohmann::json& payload);

  // A new document took the page's place (a navigation or a reload): its listeners are gone.
  // Thread: any.
  void page_changed();

  // How many listeners the page holds. Thread: any.
  std::size_t listener_count() const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    bool once;
  };

  std::function<void(std::string)> evaluate_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

// Whether `event` may name an event: 1 to 128 characters, each a letter, a digit or one of
// "-", "_", ":", "/", ".". Thread: any.
bool is_event_name(std::string_view event);

// Whether `event` is a name of the shell's own events: "tlx-update" and every other name that
// begins "tlx-" (the update's events, those to come included), "menu-item" and
// "tray-icon-click". Thread: any.
bool is_shell_event(std::string_view event);

}  // namespace orivane::page_api
