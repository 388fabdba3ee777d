// The page-to-native command bridge, as both window hosts (WebKitGTK, WebView2) build it.
//
// How a call travels, and why each step is there:
//  1. The page calls window.orivane.invoke(name, args). That function is page_bridge_script's,
//     written once here; each host only hands it its transport (how a call object is posted and
//     how replies come back). It writes `args` as JSON text and posts {"orivane-call": id, name,
//     args}. Nothing the page script sends says who is calling: the page's own scripts could
//     change any of it.
//  2. Who is calling is read where the page cannot fake it. On WebKitGTK a relay script runs in
//     an isolated script world of every frame; only that world holds the native message handler,
//     the relay takes a message only from its own frame (event.source === window) and forwards
//     it with its frame's origin, read in that world where page scripts cannot redefine
//     `location`. On WebView2 the webview itself names the document that posted each message
//     (its Source), for the top document and for each frame alike; the host takes the origin
//     from that address.
//  3. The core decides, on both hosts alike (CommandBridge::handle): a call is answered only when
//     the calling document's origin is the origin of the page the window shows (its top
//     document). A frame of that origin is the page's own: it can script the page and call
//     through the page's bridge anyway, so refusing it would protect nothing. A frame of any
//     other origin (a sandboxed frame's opaque origin "null" included) is refused. The
//     permission model then decides on the window's page address.
//  4. The answer goes back only to the document that asked: on WebKitGTK as the reply of its
//     relay's handler message, on WebView2 posted to the frame (or top document) that sent the
//     call; a document the frame has left meanwhile gets nothing. invoke() settles its promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "page_api/dispatcher.h"
#include "app/permissions.h"
#include "platform/result.h"

namespace orivane::app {

using page_api::CommandResult;
using page_api::Dispatcher;
using page_api::Reply;

// A call as the host forwards it.
struct PageCall {
  std::string command;
  std::string frame_origin;  // of the calling document, as the host read it
  nlohmann::json args;       // the page's second argument to invoke; null when it gave none
  // Why `args` could not be read (over kMaxCallArgumentsBytes); empty when it could.
  // Only a command that reads its arguments is refused with it: the others ignore them.
  std::string args_refusal;
};

// The longest `args` a call may carry, as JSON text in UTF-8 bytes.
inline constexpr std::size_t kMaxCallArgumentsBytes = 64 * 1024;

// Reads the host's message: a JSON object with the text members "name" and "origin" and,
// optionally, "args", the JSON text of the arguments. Anything else is malformed, and the error
// is the text the page's promise rejects with. Arguments longer than kMaxCallArgumentsBytes
// leave `args` null and say so in `args_refusal`. A lone UTF-16 surrogate written as an escape ("\ud800", as the
// page's JSON.stringify writes it) reads as U+FFFD. Thread: any.
Result<PageCall> parse_page_call(std::string_view message);

// The page's half of the bridge: a JavaScript function expression that takes the host's
// transport, an object {post(message), listen(receive)}, and defines window.orivane.invoke on
// it. `post` sends a call object to the native side; `listen` has `receive` called with every
// reply object that reaches this document. When `listen` throws, the bridge is unavailable and
// every call rejects saying so. `page_api` is a JavaScript function expression of invoke whose
// answer's members join invoke on window.orivane (app::page_api_script); nothing joins when it
// is empty. Thread: any.
std::string page_bridge_script(std::string_view page_api = {});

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
