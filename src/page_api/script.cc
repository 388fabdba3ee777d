/*
 * Builds the page's script from one JavaScript template by filling in three placeholders: the
 * event entry point's name, the unlisten command's name, and an object of frozen groups with one
 * function per table row. member_function writes each row's function as text. It chooses among the
 * listener forms, positional parameters, an options object, Base64 arguments and the byte-reply
 * queue. groups_object gathers those functions by group in the table's order. The template's
 * helpers (register, unlisten, toBase64, bytesInTurn) are what the generated functions call.
 */
#include "page_api/script.h"

#include <map>
#include <string_view>
#include <vector>

#include "page_api/events.h"
#include "page_api/table.h"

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
  const unlisten = (command, id) => {
    handlers.delete(id);
    return invoke(command, {id});
  };
  const register = async (command, once, event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('the handler must be a function');
    const id = await invoke(command, {event});
    handlers.set(id, {handler, once});
    const waiting = early.get(id);
    if (waiting) {
      early.delete(id);
      if (once) handlers.delete(id);
      call(handler, waiting.event, id, waiting.payload);
    }
    return () => unlisten(UNLISTEN, id);
  };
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
  // Bytes answered (an image's pixels, Base64 text of up to 170 MB): at most two such replies are
  // in flight at once with their decoding, and the next call waits for one to finish, so that
  // many calls at once do not hold many copies in the page (twenty took 8 GB).
  let bytesInFlight = 0;
  const waitingForBytes = [];
  const nextBytes = () => {
    if (bytesInFlight < 2 && waitingForBytes.length > 0) {
      ++bytesInFlight;
      waitingForBytes.shift()();
    }
  };
  const bytesInTurn = (ask) => new Promise((turn) => { waitingForBytes.push(turn); nextBytes(); })
      .then(ask)
      .then(fromBase64)
      .finally(() => { --bytesInFlight; nextBytes(); });
  return GROUPS;
})JS";

// A JavaScript string literal of `text` (names of the table: letters, digits and "_").
std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The page's function of one operation: its parameters are the schema's members in order (a
// list of texts last takes the rest of them), the last object parameter holds the members from
// `options_from` on; bytes go as Base64. The values go to the shell as the page gave them, so that
// the operation's schema, not the script, decides what it takes.
std::string member_function(const Operation& operation) {
  const std::string name = quoted(operation.name);
  // The listener forms ignore the schema: their functions hand the event and handler to register,
  // or the id to unlisten, both defined in the template.
  switch (operation.form) {
    case ScriptForm::kListen:
      return "(event, handler) => register(" + name + ", false, event, handler)";
    case ScriptForm::kListenOnce:
      return "(event, handler) => register(" + name + ", true, event, handler)";
    case ScriptForm::kUnlisten:
      return "(id) => unlisten(" + name + ", id)";
    case ScriptForm::kPositional:
      break;
  }
  std::string parameters, members;
  const auto& arguments = operation.arguments;
  // options_from defaults to size_t(-1), so a row that leaves it alone makes every member
  // positional; min keeps the loop inside the schema.
  const std::size_t positional = std::min(operation.options_from, arguments.size());
  for (std::size_t i = 0; i < positional; ++i) {
    const ArgumentRule& rule = arguments[i];
    const std::string parameter = "p" + std::to_string(i);
    // Only a text list that is the last member and still positional becomes a rest parameter; one
    // taken from options stays a single value.
    const bool rest = rule.kind == ArgumentKind::kTextList && i + 1 == arguments.size();
    parameters += (i ? ", " : "") + std::string(rest ? "..." : "") + parameter;
    members += (i ? ", " : "") + std::string(rule.name) + ": " +
               (rule.kind == ArgumentKind::kBytes ? "toBase64(" + parameter + ")" : parameter);
  }
  // Example: a positional row with a text a and bytes b gives "async (p0, p1) => invoke('name',
  // {a: p0, b: toBase64(p1)})"; a row with no arguments sends no object at all.
  std::string args = arguments.empty() ? "" : ", {" + members + "}";
  // Members from options_from on come in the last parameter; Object.assign copies the page's
  // object and then the positional members over it, so tray_new, with options_from 0, becomes
  // "async (options) => invoke('tray_new', Object.assign({}, options, {}))".
  if (positional < arguments.size()) {
    parameters += std::string(positional ? ", " : "") + "options";
    args = ", Object.assign({}, options, {" + members + "})";
  }
  const std::string invoked = "invoke(" + name + args + ")";
  // A byte-answering function is not async itself: bytesInTurn queues the call behind at most two
  // in flight and decodes the Base64 reply into a Uint8Array.
  if (operation.answers_bytes) return "(" + parameters + ") => bytesInTurn(() => " + invoked + ")";
  return "async (" + parameters + ") => " + invoked;
}

std::string groups_object() {
  // order keeps each group where its first row stands, since the map alone would list the groups
  // alphabetically.
  std::vector<std::string_view> order;
  std::map<std::string_view, std::string> members;
  for (const Operation& operation : operations()) {
    if (!members.contains(operation.group)) order.push_back(operation.group);
    members[operation.group] +=
        "      " + std::string(operation.member) + ": " + member_function(operation) + ",\n";
  }
  std::string object = "{\n";
  for (auto group : order)
    object += "    " + std::string(group) + ": Object.freeze({\n" + members[group] + "    }),\n";
  return object + "  }";
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  // Searching again from the end of the inserted value means a value that contains the placeholder
  // is not replaced once more.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string page_api_script() {
  std::string script(kPageApiScript);
  replace_all(script, "'ENTRY'", quoted(kEventEntryPoint));
  // Matching is case-sensitive, so the unlisten helper is untouched and only the argument in the
  // function register answers becomes 'event_unlisten'.
  replace_all(script, "UNLISTEN", quoted("event_unlisten"));
  // Last, so that nothing in the members is taken for a placeholder.
  replace_all(script, "GROUPS", groups_object());
  return script;
}

}  // namespace orivane::page_api
