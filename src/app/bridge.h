// The page-to-native command bridge, as both window hosts (WebKitGTK, WebView2) build it.
//
// How a call travels, and why each step is there:
//  1. The page calls window.orivane.invoke(name, args). That function is page_bridge_script's,
//     written once here; each host only hands it its transport (how a call object is posted and
//     how replies come back). It writes `args` as JSON text and posts {"orivane-call": id, name,
//     args}. Nothing the page script sends says who is calling: the page's own scripts could
//     change any of it.
//  2. Who is calling is read where the page cannot fake it, and handed to the core beside the
//     posted text, which the host does not read (platform::ui::PageCallSender). On WebKitGTK a
//     relay script runs in an isolated script world of every frame; only that world holds the
//     native message handler, the relay takes a message only from its own frame (event.source
//     === window) and forwards it with its document's security origin (`self.origin`, read in
//     that world where page scripts cannot redefine it; "null" for a sandboxed or data:
//     document, whatever its address). On WebView2 the webview names the address of the
//     document that posted each message (its Source) and whether it is a frame, but not the
//     document's origin: a sandboxed frame at the studio's own address has an opaque one.
//  3. The core reads the posted text once and decides, on both hosts alike
//     (CommandBridge::handle): a call is answered only when the calling document's origin
//     (calling_origin) is the origin of the page the window shows (its top document). A frame of
//     that origin is the page's own: it can script the page and call through the page's bridge
//     anyway, so refusing it would protect nothing. An opaque origin ("null"), a frame of any
//     other origin and a frame whose origin the host cannot read are refused. The permission
//     model then decides on the window's page address.
//  4. The answer, a text the host posts back unread, goes only to the document that asked
//     (platform::ui::DocumentCount): on WebKitGTK as the reply of its relay's handler message,
//     on WebView2 posted to the frame (or top document) that sent the call; a document the frame
//     has left meanwhile gets nothing. invoke() settles its promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "page_api/dispatcher.h"
#include "app/permissions.h"
#include "platform/ui/page_call.h"
#include "platform/result.h"

namespace orivane::app {

using page_api::CommandResult;
using page_api::Dispatcher;
using page_api::Reply;

// A call as the page bridge posts it.
struct PageCall {
  std::int64_t id = 0;  // the page's number for the call, which its answer carries back
  std::string command;
  nlohmann::json args;  // the page's second argument to invoke; null when it gave none
  // Why the call is answered with a refusal before anything is decided (a malformed call); none
  // for a call that goes on.
  std::optional<Error> refusal;
  // Why `args` could not be read (over kMaxCallArgumentsBytes); empty when it could. Only an
  // operation that reads its arguments is refused with it: the others ignore them.
  std::string args_refusal;
};

// The longest `args` a call may carry, as JSON text in UTF-8 bytes.
inline constexpr std::size_t kMaxCallArgumentsBytes = 64 * 1024;

// Reads the text the page bridge posted: a JSON object with the integer "orivane-call", the text
// "name" and, optionally, "args", the JSON text of the arguments. Without an object and its
// integer id it is no call (nullopt), and gets no answer. Otherwise anything else is malformed:
// `refusal` is the text the page's promise rejects with. Arguments longer than
// kMaxCallArgumentsBytes leave `args` null and say so in `args_refusal`. A lone UTF-16 surrogate
// written as an escape ("\ud800", as the page's JSON.stringify writes it) reads as U+FFFD.
// Thread: any.
std::optional<PageCall> parse_page_call(std::string_view posted);

// The origin a call is decided on: the security origin the host read; failing that, for the top
// document only, the origin of its address (origin_of). None for an opaque origin ("null") and
// for a frame whose origin the host cannot read: a frame's address does not tell its origin.
// Thread: any.
std::optional<std::string> calling_origin(const platform::ui::PageCallSender& sender);

// The page's half of the bridge: a JavaScript function expression that takes the host's
// transport, an object {post(message), listen(receive)}, and defines window.orivane.invoke on
// it. `post` sends a call object to the native side; `listen` has `receive` called with every
// reply object that reaches this document. When `listen` throws, the bridge is unavailable and
// every call rejects saying so. `page_api` is a JavaScript function expression of invoke whose
// answer's members join invoke on window.orivane (app::page_api_script); nothing joins when it
// is empty. Thread: any.
std::string page_bridge_script(std::string_view page_api = {});

// The answer to call `id`, as the host posts it back: {"orivane-reply":id,"ok":true,"value":..}
// or {"orivane-reply":id,"ok":false,"error":"<text>"}, so that a rejection reaches the page as the
// plain message text. Thread: any.
std::string reply_message(std::int64_t id, const CommandResult& result);

class CommandBridge {
 public:
  CommandBridge(const PermissionModel& permissions, const Dispatcher& dispatcher)
      : permissions_(permissions), dispatcher_(dispatcher) {}

  // Reads, checks and dispatches the text `posted` that `sender`, a document of the window
  // `window_label` showing `window_url`, posted; `studio_port` is the port the backend announced,
  // none before it has. `answer` gets the reply text once, from the thread the command ends on;
  // empty text when `posted` was no call. Thread: main.
  void handle(std::string_view window_label, std::string_view window_url,
              const platform::ui::PageCallSender& sender, std::string_view posted,
              std::optional<std::uint16_t> studio_port,
              std::function<void(std::string)> answer) const;

 private:
  const PermissionModel& permissions_;
  const Dispatcher& dispatcher_;
};

}  // namespace orivane::app
