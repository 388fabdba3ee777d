/*
 * Defines the page API's operations as a table and runs them. Each Operation row carries its
 * command name, a group and member, its argument specifications, a description, a handler and what
 * it needs. Helpers build the repeated kinds of row: window reads, one-path operations and event
 * listeners. run_operation takes every call through a fixed order: it finds the window or
 * resources the row needs, reads the arguments against the row's specifications, refuses a new
 * resource past the cap, and only then runs the handler with a Call holding all of these.
 * register_page_api adds one dispatcher command per operation, all sharing a single copy of the
 * context.
 */
#include "page_api/api.h"

#include <memory>
#include <optional>
#include <vector>

#include "page_api/messages.h"
#include "page_api/path.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::MonitorReading;
using platform::ui::PixelRect;
using platform::ui::WindowReadings;

// More parts than any path needs; it keeps one call's work small.
constexpr std::size_t kMaxPathParts = 256;
// A path as long as any system takes, with room to spare.
constexpr std::size_t kMaxPathBytes = 32 * 1024;
// An event's name: see is_event_name.
constexpr std::size_t kMaxEventNameBytes = 128;

// Gives the rectangle's width and height with the window's scale factor beside them; position_json
// does the same for the rectangle's corner.
json size_json(const PixelRect& rect, double scale) {
  return {{"width", rect.width}, {"height", rect.height}, {"scaleFactor", scale}};
}

json position_json(const PixelRect& rect, double scale) {
  return {{"x", rect.x}, {"y", rect.y}, {"scaleFactor", scale}};
}

// A monitor's area is split into nested size and position objects. The monitor's own scale factor
// sits at the top level, not the window's.
json monitor_json(const MonitorReading& monitor) {
  return {{"name", monitor.name},
          {"size", {{"width", monitor.area.width}, {"height", monitor.area.height}}},
          {"position", {{"x", monitor.area.x}, {"y", monitor.area.y}}},
          {"scaleFactor", monitor.scale_factor}};
}

// An absent monitor becomes JSON null, which is what currentMonitor and primaryMonitor answer when
// there is none.
json optional_monitor_json(const std::optional<MonitorReading>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// The webview's area; the whole inner area where the host has not measured it.
PixelRect webview_area(const WindowReadings& r) {
  // Either dimension being positive counts as measured, so only 0 by 0 falls back. With an inner
  // area of 800 by 600 and an unmeasured webview, the result is 800 by 600 at 0,0, so
  // webview_position answers the origin.
  if (r.webview.width > 0 || r.webview.height > 0) return r.webview;
  return PixelRect{0, 0, r.inner.width, r.inner.height};
}

// Every path operation uses this one style, so the answers of sep and delimiter follow the system
// the program runs on.
constexpr path_rules::Style kStyle = path_rules::kSystemStyle;

// A window read: the row's handler answers the reading of the operation's name.
Operation window_read(std::string_view name, std::string_view group, std::string_view member,
                      std::string_view description) {
  // The handler captures the operation's name and hands the whole reading to window_reading_json,
  // which picks the part for that name. A read that yields nothing becomes the no-window error.
  return Operation{name, group, member, {}, description,
                   [name](const Call& call) -> CommandResult {
                     auto readings = call.window->read_window();
                     if (!readings) return Error{std::string(kNoWindowMessage)};
                     return window_reading_json(*readings, name);
                   },
                   Needs::kWindow};
}

// A path operation on one path that answers text.
Operation one_path(std::string_view name, std::string_view member, std::string_view description,
                   std::string (*run)(path_rules::Style, std::string_view)) {
  // The one argument is a text of at most kMaxPathBytes. The function pointer is called with
  // kStyle, and its text result is answered as a JSON string.
  return Operation{name, "path", member, {text("path", kMaxPathBytes)}, description,
                   [run](const Call& call) -> CommandResult {
                     return json(run(kStyle, call.args.text("path")));
                   }};
}

Operation listen(std::string_view name, std::string_view member, bool once,
                 std::string_view description) {
  // The event name is limited to kMaxEventNameBytes. An error from the event registry is answered
  // as it is; otherwise the answer is the new listener's id.
  Operation operation{name, "event", member, {text("event", kMaxEventNameBytes)}, description,
                      [once](const Call& call) -> CommandResult {
                        auto id = call.page.events->listen(call.args.text("event"), once);
                        if (!id) return id.error();
                        return json(*id);
                      }};
  // The script form is set after construction: once chooses between the form for every delivery
  // and the form for a single one.
  operation.form = once ? ScriptForm::kListenOnce : ScriptForm::kListen;
  return operation;
}

}  // namespace

std::vector<Operation> core_operations() {
  // Rows give their fields in order. A row that stops early leaves its later fields, such as
  // needs, the async flag and the form, at their defaults.
  std::vector<Operation> rows = {
      {"app_name", "app", "name", {}, "The product name.",
       [](const Call& call) -> CommandResult { return json(call.page.app_name); }},
      {"app_version", "app", "version", {}, "The version of the running program.",
       [](const Call& call) -> CommandResult { return json(call.page.app_version); }},
      {"app_identifier", "app", "identifier", {}, "The application identifier.",
       [](const Call& call) -> CommandResult { return json(call.page.app_identifier); }},
      listen("event_listen", "listen", false,
             "Calls the handler with every delivery of the event; answers a function that "
             "stops it."),
      listen("event_once", "once", true, "Like listen, for the next delivery only."),
      {"event_unlisten", "event", "unlisten", {integer("id", 0, INT64_MAX)},
       "Stops a listener; an id that is not registered changes nothing.",
       [](const Call& call) -> CommandResult {
         // The id's range is 0 to INT64_MAX, so the cast to unsigned cannot wrap.
         call.page.events->unlisten(static_cast<std::uint64_t>(call.args.integer("id")));
         return json(nullptr);
       },
       Needs::kNothing, false, "default", ScriptForm::kUnlisten},
      {"event_emit", "event", "emit", {text("event", kMaxEventNameBytes), optional(any_json("payload"))},
       "Delivers the event, with its payload, to the page's listeners.",
       [](const Call& call) -> CommandResult {
         // The payload argument is optional. A failure to deliver is answered as the error;
         // otherwise the answer is null.
         auto sent = call.page.events->emit_from_page(call.args.text("event"), call.args.json("payload"));
         if (!sent) return sent.error();
         return json(nullptr);
       }},
      {"path_join", "path", "join", {text_list("paths", kMaxPathParts)},
       "The parts joined by the separator, then normalized.",
       [](const Call& call) -> CommandResult {
         // Accepts up to kMaxPathParts parts, and kStyle decides the separator used to join them.
         return json(path_rules::join(kStyle, call.args.texts("paths")));
       }},
      one_path("path_normalize", "normalize", "\".\" and \"..\" resolved, separators made one.",
               &path_rules::normalize),
      {"path_resolve", "path", "resolve", {text_list("paths", kMaxPathParts)},
       "An absolute path from the parts, right to left, from the working folder.",
       [](const Call& call) -> CommandResult {
         // The parts are resolved against the working folder held in the page's context.
         return json(path_rules::resolve(kStyle, call.args.texts("paths"), call.page.working_dir));
       }},
      {"path_basename", "path", "basename",
       {text("path", kMaxPathBytes), optional(text("suffix", kMaxPathBytes))},
       "The last part, without the suffix when one is given.",
       [](const Call& call) -> CommandResult {
         // An absent suffix is passed on as an empty text.
         const std::string suffix = call.args.has("suffix") ? call.args.text("suffix") : "";
         return json(path_rules::basename(kStyle, call.args.text("path"), suffix));
       }},
      one_path("path_dirname", "dirname", "Everything before the last part.",
               &path_rules::dirname),
      one_path("path_extname", "extname", "The last part's extension, the dot included.",
               &path_rules::extname),
      {"path_is_absolute", "path", "isAbsolute", {text("path", kMaxPathBytes)},
       "Whether the path is absolute.",
       [](const Call& call) -> CommandResult {
         return json(path_rules::is_absolute(kStyle, call.args.text("path")));
       }},
      {"path_sep", "path", "sep", {}, "The separator: \"/\" or \"\\\".",
       [](const Call&) -> CommandResult { return json(path_rules::separator(kStyle)); }},
      {"path_delimiter", "path", "delimiter", {}, "The list delimiter: \":\" or \";\".",
       [](const Call&) -> CommandResult { return json(path_rules::delimiter(kStyle)); }},
      window_read("window_inner_size", "window", "innerSize", "The page's area's size."),
      window_read("window_outer_size", "window", "outerSize", "The window's size with its frame."),
      window_read("window_inner_position", "window", "innerPosition",
                  "Where the page's area is on the desktop."),
      window_read("window_outer_position", "window", "outerPosition",
                  "Where the window is on the desktop."),
      window_read("window_scale_factor", "window", "scaleFactor",
                  "Physical pixels per logical pixel."),
      window_read("window_current_monitor", "window", "currentMonitor",
                  "The monitor that holds most of the window, or null."),
      window_read("window_primary_monitor", "window", "primaryMonitor",
                  "The primary monitor, or null."),
      window_read("window_available_monitors", "window", "availableMonitors", "Every monitor."),
      window_read("window_is_maximized", "window", "isMaximized", "Whether it is maximised."),
      window_read("window_is_minimized", "window", "isMinimized", "Whether it is minimised."),
      window_read("window_is_fullscreen", "window", "isFullscreen", "Whether it is full screen."),
      window_read("window_is_focused", "window", "isFocused", "Whether it has the focus."),
      window_read("window_is_visible", "window", "isVisible", "Whether it is shown."),
      window_read("window_is_decorated", "window", "isDecorated",
                  "Whether it has the system's frame."),
      window_read("window_is_resizable", "window", "isResizable",
                  "Whether the user may resize it."),
      window_read("window_title", "window", "title", "The window's title."),
      window_read("window_theme", "window", "theme", "\"light\" or \"dark\", as the system says."),
      {"window_toggle_maximize", "window", "toggleMaximize", {},
       "Maximises the window, or restores it, as the title bar's button does.",
       [](const Call& call) -> CommandResult {
         // Answers null without reading anything back; the new state shows through the isMaximized
         // read.
         call.window->toggle_maximize();
         return json(nullptr);
       },
       Needs::kWindow},
      {"window_toggle_devtools", "window", "toggleDevtools", {},
       "Opens or closes the inspector, in a build made with developer tools.",
       [](const Call& call) -> CommandResult {
         // The build switch is checked first, so a build without developer tools gives its own
         // error even when there is no window. This row does not ask run_operation for the window,
         // so it looks the window up itself. A false answer from the toggle is reported as the
         // no-window error.
         if (!call.page.developer_tools) return Error{std::string(kDeveloperToolsOffMessage)};
         PageWindow* window = call.page.window ? call.page.window() : nullptr;
         if (window == nullptr || !window->toggle_developer_tools())
           return Error{std::string(kNoWindowMessage)};
         return json(nullptr);
       }},
      window_read("webview_size", "webview", "size", "The webview's own size."),
      window_read("webview_position", "webview", "position",
                  "Where the webview is in the page's area (the window's inner area)."),
  };
  return rows;
}

json window_reading_json(const WindowReadings& r, std::string_view operation) {
  // Each name built by the window_read rows has a branch here. The comparisons are exact, and a
  // name without a branch falls through to JSON null.
  if (operation == "window_inner_size") return size_json(r.inner, r.scale_factor);
  if (operation == "window_outer_size") return size_json(r.outer, r.scale_factor);
  if (operation == "window_inner_position") return position_json(r.inner, r.scale_factor);
  if (operation == "window_outer_position") return position_json(r.outer, r.scale_factor);
  if (operation == "webview_size") return size_json(webview_area(r), r.scale_factor);
  if (operation == "webview_position") return position_json(webview_area(r), r.scale_factor);
  if (operation == "window_scale_factor") return r.scale_factor;
  if (operation == "window_current_monitor") return optional_monitor_json(r.current_monitor);
  if (operation == "window_primary_monitor") return optional_monitor_json(r.primary_monitor);
  if (operation == "window_available_monitors") {
    json monitors = json::array();
    for (const auto& monitor : r.monitors) monitors.push_back(monitor_json(monitor));
    return monitors;
  }
  if (operation == "window_is_maximized") return r.maximized;
  if (operation == "window_is_minimized") return r.minimized;
  if (operation == "window_is_fullscreen") return r.fullscreen;
  if (operation == "window_is_focused") return r.focused;
  if (operation == "window_is_visible") return r.visible;
  if (operation == "window_is_decorated") return r.decorated;
  if (operation == "window_is_resizable") return r.resizable;
  if (operation == "window_title") return r.title;
  // Any theme other than kDark is reported as "light".
  if (operation == "window_theme") return r.theme == platform::ui::Theme::kDark ? "dark" : "light";
  return nullptr;
}

CommandResult run_operation(const Operation& operation, const PageApiContext& context,
                            const json& args) {
  PageWindow* window = nullptr;
  PageResources* resources = nullptr;
  // Needs are resolved before the arguments are read. A call that finds no window therefore fails
  // with the no-window error even when its arguments are also wrong.
  switch (operation.needs) {
    case Needs::kNothing:
      break;
    case Needs::kWindow:
      window = context.window ? context.window() : nullptr;
      if (window == nullptr) return Error{std::string(kNoWindowMessage)};
      break;
    case Needs::kResources:
    case Needs::kNewResource:
      // Both resource kinds need the context's resource store, and without one they answer the
      // same no-window error as a missing window.
      resources = context.resources;
      if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
      break;
  }
  // The arguments are read with the context's resources even for rows that did not ask for them. A
  // failed read is answered with its own error.
  auto read = read_arguments(operation.name, operation.arguments, args, context.resources);
  if (!read) return read.error();
  // Refused before anything is made or decoded when the page already holds all it may.
  if (operation.needs == Needs::kNewResource && resources->live_count() >= PageResources::kMaxLive)
    return Error{too_many_resources_message(PageResources::kMaxLive)};
  // resources is never null when needs is kNewResource, because that case returned earlier, so the
  // cap check cannot dereference null. The handler gets the checked arguments, the context, and
  // the window and resources found above, each left null when the row did not need it.
  return operation.handler(Call{*read, context, window, resources});
}

void register_page_api(Dispatcher& dispatcher, PageApiContext context) {
  // One const copy of the context is shared by every command's closure and lives as long as any of
  // them.
  auto shared = std::make_shared<const PageApiContext>(std::move(context));
  // One dispatcher command per operation, named after the row and keeping its async flag. Each
  // call goes through the whole run_operation sequence.
  for (const Operation& operation : operations()) {
    dispatcher.add_command(
        CommandDefinition{std::string(operation.name), operation.async},
        [shared, &operation](const json& args) { return run_operation(operation, *shared, args); });
  }
}

}  // namespace orivane::page_api
