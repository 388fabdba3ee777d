// The page-side half of the command bridge (see app/bridge.h for the whole path of a call).
#pragma once

namespace orivane::platform::ui {

// The isolated script world that alone holds the native message handler.
inline constexpr char kBridgeWorld[] = "orivane-bridge";
inline constexpr char kBridgeHandler[] = "orivane";

// Page world, every frame: window.orivane.invoke(name, args) -> Promise. Arguments are not sent:
// no command takes any.
inline constexpr char kPageBridgeScript[] = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, 'orivane')) return;
  const pending = new Map();
  let next = 0;
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data['orivane-reply'] !== 'number') return;
    const call = pending.get(data['orivane-reply']);
    if (!call) return;
    pending.delete(data['orivane-reply']);
    if (data.ok) call.resolve(data.value === undefined ? null : data.value);
    else call.reject(data.error);
  });
  const bridge = Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        pending.set(id, {resolve, reject});
        window.postMessage({'orivane-call': id, name: String(name)}, '*');
      });
    },
  });
  Object.defineProperty(window, 'orivane', {value: bridge, enumerable: false});
})();)JS";

// Isolated world, every frame: takes calls only from its own frame and forwards them with the
// frame's origin as this world sees it; hands the reply back to the same frame.
inline constexpr char kRelayScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.orivane;
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
    const data = event.data;
    if (!data || typeof data !== 'object' || typeof data['orivane-call'] !== 'number') return;
    const id = data['orivane-call'];
    const answer = (reply) => window.postMessage(
        {'orivane-reply': id, ok: reply.ok === true, value: reply.value, error: reply.error}, '*');
    handler.postMessage(JSON.stringify({name: String(data.name), origin: location.origin}))
        .then((text) => answer(JSON.parse(text)),
              (error) => answer({ok: false, error: String(error)}));
  });
})();)JS";

}  // namespace orivane::platform::ui
