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
// arguments as the JSON text the page bridge made of them) with the frame's origin as this world
// sees it; hands the reply back to the same frame.
inline constexpr char kRelayScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.orivane;
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data['orivane-call'] !== 'number') return;
    const id = data['orivane-call'];
    const answer = (reply) => window.postMessage(
        {'orivane-reply': id, ok: reply.ok === true, value: reply.value, error: reply.error}, '*');
    handler.postMessage(
        JSON.stringify({name: String(data.name), args: data.args, origin: location.origin}))
        .then((text) => answer(JSON.parse(text)),
              (error) => answer({ok: false, error: String(error)}));
  });
})();)JS";

}  // namespace orivane::platform::ui
