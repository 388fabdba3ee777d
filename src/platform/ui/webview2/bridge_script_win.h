// The page-side half of the command bridge on WebView2 (see app/bridge.h for the whole path of a
// call). WebView2 has no isolated script world; what makes a call trustworthy is native: the
// webview names the document that sent each message (its Source), and messages of iframes arrive
// through other events, which the host refuses.
#pragma once

namespace orivane::platform::ui::webview2 {

// Every document: window.orivane.invoke(name, args) -> Promise. Arguments are not sent: no
// command takes any. Nothing else is sent either: who is calling is what the webview says.
inline constexpr char kPageBridgeScript[] = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, 'orivane')) return;
  const webview = window.chrome && window.chrome.webview;
  const pending = new Map();
  let next = 0;
  if (webview) {
    webview.addEventListener('message', (event) => {
      const data = event.data;
      if (!data || typeof data !== 'object' || typeof data['orivane-reply'] !== 'number') return;
      const call = pending.get(data['orivane-reply']);
      if (!call) return;
      pending.delete(data['orivane-reply']);
      if (data.ok) call.resolve(data.value === undefined ? null : data.value);
      else call.reject(data.error);
    });
  }
  const bridge = Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        if (!webview) {
          reject('the command bridge is not available here');
          return;
        }
        const id = ++next;
        pending.set(id, {resolve, reject});
        webview.postMessage({'orivane-call': id, name: String(name)});
      });
    },
  });
  Object.defineProperty(window, 'orivane', {value: bridge, enumerable: false});
})();)JS";

}  // namespace orivane::platform::ui::webview2
