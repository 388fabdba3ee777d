#include "page_api/script.h"

#include <string_view>

#include "page_api/events.h"

namespace orivane::page_api {
namespace {

// ENTRY stands for the entry point's name.
constexpr std::string_view kPageApiScript = R"JS((invoke) => {
  // The page's handlers by listener id. The shell holds the listeners themselves; a delivery
  // names the ids it is for.
  const handlers = new Map();
  // Deliveries that came before the listener's id did (an event emitted while listen() was
  // answering); kept briefly, in a small number.
  const early = new Map();
  const call = (handler, event, id, payload) => {
    try {
      handler({event, id, payload});
    } catch (error) {
      // One handler's fault neither stops the others nor disappears.
      setTimeout(() => { throw error; });
    }
  };
  Object.defineProperty(window, 'ENTRY', {
    value: (event, payload, ids) => {
      for (const id of ids) {
        const entry = handlers.get(id);
        if (entry) {
          if (entry.once) handlers.delete(id);
          call(entry.handler, event, id, payload);
        } else if (early.size < 64) {
          early.set(id, {event, payload});
        }
      }
    },
    enumerable: false,
  });
  const unlisten = (id) => {
    handlers.delete(id);
    return invoke('event_unlisten', {id});
  };
  const register = async (command, event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('the handler must be a function');
    const once = command === 'event_once';
    const id = await invoke(command, {event: String(event)});
    handlers.set(id, {handler, once});
    const waiting = early.get(id);
    if (waiting) {
      early.delete(id);
      if (once) handlers.delete(id);
      call(handler, waiting.event, id, waiting.payload);
    }
    return () => unlisten(id);
  };
  const read = (name) => () => invoke(name);
  // Bytes travel as Base64 text both ways.
  const toBase64 = (bytes) => {
    const view = bytes instanceof Uint8Array ? bytes
        : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
        : new Uint8Array(bytes);
    let text = '';
    for (let at = 0; at < view.length; at += 0x8000)
      text += String.fromCharCode.apply(null, view.subarray(at, at + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const rid = (name) => (id) => invoke(name, {rid: id});
  // An image's pixels travel as Base64 text of up to 170 MB: at most two such replies are in
  // flight at once (with their decoding), the next call waits for one to finish, so that many
  // calls at once do not hold many copies in the page (twenty took 8 GB).
  let pixelsInFlight = 0;
  const waitingForPixels = [];
  const nextPixels = () => {
    if (pixelsInFlight < 2 && waitingForPixels.length > 0) { ++pixelsInFlight; waitingForPixels.shift()(); }
  };
  const pixels = (id) => new Promise((turn) => { waitingForPixels.push(turn); nextPixels(); })
      .then(() => invoke('image_rgba', {rid: id}))
      .then(fromBase64)
      .finally(() => { --pixelsInFlight; nextPixels(); });
  const onePath = (name) => (path) => invoke(name, {path: String(path)});
  const paths = (name) => (...parts) => invoke(name, {paths: parts.map(String)});
  return {
    app: Object.freeze({
      name: read('app_name'),
      version: read('app_version'),
      identifier: read('app_identifier'),
    }),
    event: Object.freeze({
      listen: (event, handler) => register('event_listen', event, handler),
      once: (event, handler) => register('event_once', event, handler),
      unlisten,
      emit: (event, payload) =>
          invoke('event_emit', {event: String(event), payload: payload === undefined ? null : payload}),
    }),
    path: Object.freeze({
      join: paths('path_join'),
      normalize: onePath('path_normalize'),
      resolve: paths('path_resolve'),
      basename: (path, suffix) => invoke('path_basename',
          suffix === undefined ? {path: String(path)} : {path: String(path), suffix: String(suffix)}),
      dirname: onePath('path_dirname'),
      extname: onePath('path_extname'),
      isAbsolute: onePath('path_is_absolute'),
      sep: read('path_sep'),
      delimiter: read('path_delimiter'),
    }),
    window: Object.freeze({
      innerSize: read('window_inner_size'),
      outerSize: read('window_outer_size'),
      innerPosition: read('window_inner_position'),
      outerPosition: read('window_outer_position'),
      scaleFactor: read('window_scale_factor'),
      currentMonitor: read('window_current_monitor'),
      primaryMonitor: read('window_primary_monitor'),
      availableMonitors: read('window_available_monitors'),
      isMaximized: read('window_is_maximized'),
      isMinimized: read('window_is_minimized'),
      isFullscreen: read('window_is_fullscreen'),
      isFocused: read('window_is_focused'),
      isVisible: read('window_is_visible'),
      isDecorated: read('window_is_decorated'),
      isResizable: read('window_is_resizable'),
      title: read('window_title'),
      theme: read('window_theme'),
      toggleMaximize: read('window_toggle_maximize'),
      toggleDevtools: read('window_toggle_devtools'),
    }),
    resource: Object.freeze({
      close: rid('resource_close'),
    }),
    image: Object.freeze({
      fromBytes: (bytes) => invoke('image_from_bytes', {bytes: toBase64(bytes)}),
      fromRgba: (rgba, width, height) =>
          invoke('image_from_rgba', {rgba: toBase64(rgba), width, height}),
      size: rid('image_size'),
      rgba: pixels,
    }),
    menu: Object.freeze({
      new: (items) => invoke('menu_new', {items}),
      append: (id, item) => invoke('menu_append', {rid: id, item}),
      insert: (id, position, item) => invoke('menu_insert', {rid: id, position, item}),
      remove: (id, itemId) => invoke('menu_remove', {rid: id, id: String(itemId)}),
      setItem: (id, itemId, changes) =>
          invoke('menu_set_item', Object.assign({}, changes, {rid: id, id: String(itemId)})),
      setAsWindowMenu: rid('menu_set_as_window_menu'),
      popup: (id, x, y) => invoke('menu_popup', {rid: id, x: Math.round(x), y: Math.round(y)}),
    }),
    tray: Object.freeze({
      new: (options) => invoke('tray_new', Object.assign({}, options)),
      setImage: (id, image) => invoke('tray_set_image', {rid: id, image}),
      setTooltip: (id, tooltip) => invoke('tray_set_tooltip', {rid: id, tooltip}),
      setMenu: (id, menu) => invoke('tray_set_menu', {rid: id, menu: menu === undefined ? null : menu}),
    }),
  };
})JS";

}  // namespace

std::string page_api_script() {
  std::string script(kPageApiScript);
  const std::string_view placeholder = "'ENTRY'";
  const std::string entry = "'" + std::string(kEventEntryPoint) + "'";
  for (std::size_t at = script.find(placeholder); at != std::string::npos;
       at = script.find(placeholder, at + entry.size()))
    script.replace(at, placeholder.size(), entry);
  return script;
}

}  // namespace orivane::page_api
