#include "page_api/api.h"

#include <memory>
#include <optional>
#include <vector>

#include "page_api/messages.h"
#include "page_api/arguments.h"
#include "page_api/menus.h"
#include "page_api/images.h"
#include "page_api/path.h"
#include "page_api/trays.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;
using platform::ui::MonitorReading;
using platform::ui::PixelRect;
using platform::ui::WindowReadings;

// More parts than any path needs; it keeps one call's work small.
constexpr std::size_t kMaxPathParts = 256;

std::optional<std::vector<std::string>> text_list_argument(const json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(name);
  if (found == args.end() || !found->is_array() || found->size() > kMaxPathParts)
    return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : *found) {
    if (!part.is_string()) return std::nullopt;
    parts.push_back(part.get<std::string>());
  }
  return parts;
}

json size_json(const PixelRect& rect, double scale) {
  return {{"width", rect.width}, {"height", rect.height}, {"scaleFactor", scale}};
}

json position_json(const PixelRect& rect, double scale) {
  return {{"x", rect.x}, {"y", rect.y}, {"scaleFactor", scale}};
}

json monitor_json(const MonitorReading& monitor) {
  return {{"name", monitor.name},
          {"size", {{"width", monitor.area.width}, {"height", monitor.area.height}}},
          {"position", {{"x", monitor.area.x}, {"y", monitor.area.y}}},
          {"scaleFactor", monitor.scale_factor}};
}

json optional_monitor_json(const std::optional<MonitorReading>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// The path operations that take one path and answer text.
struct OnePathOperation {
  const char* command;
  std::string (*run)(path_rules::Style, std::string_view);
};

}  // namespace

json window_reading_json(const WindowReadings& r, std::string_view operation) {
  if (operation == "inner_size") return size_json(r.inner, r.scale_factor);
  if (operation == "outer_size") return size_json(r.outer, r.scale_factor);
  if (operation == "inner_position") return position_json(r.inner, r.scale_factor);
  if (operation == "outer_position") return position_json(r.outer, r.scale_factor);
  if (operation == "scale_factor") return r.scale_factor;
  if (operation == "current_monitor") return optional_monitor_json(r.current_monitor);
  if (operation == "primary_monitor") return optional_monitor_json(r.primary_monitor);
  if (operation == "available_monitors") {
    json monitors = json::array();
    for (const auto& monitor : r.monitors) monitors.push_back(monitor_json(monitor));
    return monitors;
  }
  if (operation == "is_maximized") return r.maximized;
  if (operation == "is_minimized") return r.minimized;
  if (operation == "is_fullscreen") return r.fullscreen;
  if (operation == "is_focused") return r.focused;
  if (operation == "is_visible") return r.visible;
  if (operation == "is_decorated") return r.decorated;
  if (operation == "is_resizable") return r.resizable;
  if (operation == "title") return r.title;
  if (operation == "theme") return r.theme == platform::ui::Theme::kDark ? "dark" : "light";
  return nullptr;
}

void register_page_api(Dispatcher& dispatcher, PageApiContext context) {
  auto shared = std::make_shared<const PageApiContext>(std::move(context));

  dispatcher.set_handler("app_name",
                         [name = shared->app_name]() -> CommandResult { return json(name); });
  dispatcher.set_handler("app_version",
                         [version = shared->app_version]() -> CommandResult { return json(version); });
  dispatcher.set_handler("app_identifier", [identifier = shared->app_identifier]() -> CommandResult {
    return json(identifier);
  });

  // --- event ---
  for (const bool once : {false, true}) {
    const char* command = once ? "event_once" : "event_listen";
    dispatcher.set_handler_with_arguments(
        command, [shared, once, command](const json& args) -> CommandResult {
          auto event = text_argument(args, "event");
          if (!event) return Error{invalid_argument_message(command, "event")};
          auto id = shared->events->listen(*event, once);
          if (!id) return id.error();
          return json(*id);
        });
  }
  dispatcher.set_handler_with_arguments("event_unlisten", [shared](const json& args) -> CommandResult {
    auto id = args.is_object() ? args.find("id") : json::const_iterator();
    if (!args.is_object() || id == args.end() || !id->is_number_unsigned())
      return Error{invalid_argument_message("event_unlisten", "id")};
    shared->events->unlisten(id->get<std::uint64_t>());
    return json(nullptr);
  });
  dispatcher.set_handler_with_arguments("event_emit", [shared](const json& args) -> CommandResult {
    auto event = text_argument(args, "event");
    if (!event) return Error{invalid_argument_message("event_emit", "event")};
    auto payload = args.find("payload");
    auto sent = shared->events->emit_from_page(*event, payload == args.end() ? json(nullptr) : *payload);
    if (!sent) return sent.error();
    return json(nullptr);
  });

  // --- path ---
  constexpr path_rules::Style kStyle = path_rules::kSystemStyle;
  static constexpr OnePathOperation kOnePath[] = {
      {"path_normalize", &path_rules::normalize},
      {"path_dirname", &path_rules::dirname},
      {"path_extname", &path_rules::extname},
  };
  for (const auto& operation : kOnePath) {
    dispatcher.set_handler_with_arguments(
        operation.command, [operation](const json& args) -> CommandResult {
          auto path = text_argument(args, "path");
          if (!path) return Error{invalid_argument_message(operation.command, "path")};
          return json(operation.run(kStyle, *path));
        });
  }
  dispatcher.set_handler_with_arguments("path_basename", [](const json& args) -> CommandResult {
    auto path = text_argument(args, "path");
    if (!path) return Error{invalid_argument_message("path_basename", "path")};
    std::string suffix;
    if (args.contains("suffix") && !args["suffix"].is_null()) {
      auto given = text_argument(args, "suffix");
      if (!given) return Error{invalid_argument_message("path_basename", "suffix")};
      suffix = *given;
    }
    return json(path_rules::basename(kStyle, *path, suffix));
  });
  dispatcher.set_handler_with_arguments("path_is_absolute", [](const json& args) -> CommandResult {
    auto path = text_argument(args, "path");
    if (!path) return Error{invalid_argument_message("path_is_absolute", "path")};
    return json(path_rules::is_absolute(kStyle, *path));
  });
  dispatcher.set_handler_with_arguments("path_join", [](const json& args) -> CommandResult {
    auto parts = text_list_argument(args, "paths");
    if (!parts) return Error{invalid_argument_message("path_join", "paths")};
    return json(path_rules::join(kStyle, *parts));
  });
  dispatcher.set_handler_with_arguments("path_resolve", [shared](const json& args) -> CommandResult {
    auto parts = text_list_argument(args, "paths");
    if (!parts) return Error{invalid_argument_message("path_resolve", "paths")};
    return json(path_rules::resolve(kStyle, *parts, shared->working_dir));
  });
  dispatcher.set_handler("path_sep",
                         []() -> CommandResult { return json(path_rules::separator(kStyle)); });
  dispatcher.set_handler("path_delimiter",
                         []() -> CommandResult { return json(path_rules::delimiter(kStyle)); });

  // --- window ---
  static constexpr const char* kReads[] = {
      "inner_size",      "outer_size",         "inner_position", "outer_position",
      "scale_factor",    "current_monitor",    "primary_monitor", "available_monitors",
      "is_maximized",    "is_minimized",       "is_fullscreen",  "is_focused",
      "is_visible",      "is_decorated",       "is_resizable",   "title",
      "theme"};
  for (const char* read : kReads) {
    dispatcher.set_handler("window_" + std::string(read), [shared, read]() -> CommandResult {
      PageWindow* window = shared->window ? shared->window() : nullptr;
      auto readings = window ? window->read_window() : std::nullopt;
      if (!readings) return Error{std::string(kNoWindowMessage)};
      return window_reading_json(*readings, read);
    });
  }
  dispatcher.set_handler("window_toggle_maximize", [shared]() -> CommandResult {
    PageWindow* window = shared->window ? shared->window() : nullptr;
    if (window == nullptr) return Error{std::string(kNoWindowMessage)};
    window->toggle_maximize();
    return json(nullptr);
  });
  register_page_objects(dispatcher, shared->resources);
  register_page_menus(dispatcher, shared->resources, shared->events,
                      [shared](platform::ui::MenuChoiceHandler on_choice)
                          -> std::unique_ptr<platform::ui::NativeMenu> {
                        PageWindow* window = shared->window ? shared->window() : nullptr;
                        return window ? window->make_menu(std::move(on_choice)) : nullptr;
                      });
  register_page_trays(dispatcher, shared->resources, shared->events,
                      [shared](const platform::RgbaImage& image, const std::string& tooltip,
                               platform::ui::TrayIconHandlers handlers)
                          -> std::unique_ptr<platform::ui::NativeTrayIcon> {
                        PageWindow* window = shared->window ? shared->window() : nullptr;
                        return window ? window->make_tray_icon(image, tooltip, std::move(handlers))
                                      : nullptr;
                      });
  dispatcher.set_handler("window_toggle_devtools", [shared]() -> CommandResult {
    if (!shared->developer_tools) return Error{std::string(kDeveloperToolsOffMessage)};
    PageWindow* window = shared->window ? shared->window() : nullptr;
    if (window == nullptr || !window->toggle_developer_tools())
      return Error{std::string(kNoWindowMessage)};
    return json(nullptr);
  });
}

}  // namespace orivane::page_api
