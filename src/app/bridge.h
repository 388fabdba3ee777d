// The native end of the page-to-native command bridge.
//
// How a call travels, and why each step is there:
//  1. The page calls window.orivane.invoke(name, args). That function lives in the page's own
//     script world; all it can do is post a window message {"orivane-call": id, name} to its
//     own frame.
//  2. A relay script runs in an isolated script world of every frame. Only that world holds the
//     native message handler, so the page's own scripts cannot reach the handler at all. The
//     relay accepts a message only when it comes from its own frame (event.source === window),
//     and forwards the command name with its frame's origin, read in the isolated world where
//     page scripts cannot redefine `location`.
//  3. The webview does not say which frame sent a message, so the native side accepts a call only
//     when the forwarded origin equals the origin of the page shown in the window (the main
//     frame): a frame of another origin, such as a cross-origin iframe inside the studio, is
//     refused. The permission model then decides on the window's page address.
//  4. The answer goes back to the very frame that asked, as the reply of its handler message; the
//     relay hands it to the page as another window message, and invoke() settles its promise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/permissions.h"

namespace orivane::app {

// A call as the relay forwards it.
struct PageCall {
  std::string command;
  std::string frame_origin;
};

// Reads the relay's message: a JSON object with the text members "name" and "origin". Anything
// else is no call. Thread: any.
std::optional<PageCall> parse_page_call(std::string_view message);

// What the relay receives: {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}, so that
// a rejection reaches the page as the plain message text. Thread: any.
std::string reply_message(const CommandResult& result);

class CommandBridge {
 public:
  CommandBridge(const PermissionModel& permissions, const Dispatcher& dispatcher)
      : permissions_(permissions), dispatcher_(dispatcher) {}

  // Checks and dispatches a call from a frame of the window `window_label`, which shows
  // `window_url`; `studio_port` is the port the backend announced, none before it has.
  // Thread: main.
  void handle(std::string_view window_label, std::string_view window_url, const PageCall& call,
              std::optional<std::uint16_t> studio_port, Reply reply) const;

 private:
  const PermissionModel& permissions_;
  const Dispatcher& dispatcher_;
};

}  // namespace orivane::app
