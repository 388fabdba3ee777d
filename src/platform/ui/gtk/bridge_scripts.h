// The WebKitGTK side of the command bridge: the transport the page bridge runs over and the relay
// in the isolated world (see app/bridge.h for the whole path of a call).
#pragma once

namespace orivane::platform::ui {

// The isolated script world that alone holds the native message handler.
inline constexpr char kBridgeWorld[] = "orivane-bridge";
inline constexpr char kBridgeHandler[] = "orivane";

// The page bridge's transport in the page world of every frame: a call is posted to the frame
// itself, where the relay below takes it; replies come back the same way, from the frame itself.
inline constexpr char kPageTransport[] = R"JS({
  post: (message) => window.postMessage(message, '*'),
  listen: (receive) => window.addEventListener('message', (event) => {
    if (event.source === window) receive(event.data);
  }),
})JS";

// Isolated world, every frame: takes calls only from its own frame and forwards them (the
// arguments as the JSON text the page bridge made of them) with what this world alone can read
// truly: the document's security origin (`self.origin`, "null" for an opaque one such as a
// sandboxed or data: document's, whatever its address; `location.origin` would give the
// address's), its address and whether it is a frame. The shell's answer already carries the
// call's id; it goes back to the same frame as it is.
inline constexpr char kRelayScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.orivane;
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data['orivane-call'] !== 'number') return;
    const id = data['orivane-call'];
    const answer = (reply) => window.postMessage(reply, '*');
    handler.postMessage({
      call: JSON.stringify({'orivane-call': id, name: String(data.name), args: data.args}),
      origin: String(self.origin),
      url: String(location.href),
      frame: window !== window.top,
    }).then((text) => { if (text) answer(JSON.parse(text)); },
            (error) => answer({'orivane-reply': id, ok: false, error: String(error)}));
  });
})();)JS";

}  // namespace orivane::platform::ui
