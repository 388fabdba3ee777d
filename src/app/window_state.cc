#include "app/window_state.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace orivane::app {
namespace {

using nlohmann::json;

// Far beyond any desktop: a number past these was not written by this program.
constexpr int kMaxCoordinate = 1'000'000;
constexpr int kMaxSize = 100'000;
// A state file is a line of text; anything longer was not written by this program either.
constexpr std::uint64_t kMaxStateFileBytes = 4096;

// How much of a window must show for the user to grab its title bar and move it: a strip along
// its top edge this wide and high (or the whole width of a narrower window). The top edge may sit
// a little above the work area, as frames with thin borders put it.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 32;
constexpr int kTopSlack = 8;

// The largest window side restored even where no monitor is known: past any one monitor made
// today, and within what the toolkits and the webview's compositor make a surface of (a window
// of 100000x100000 opened blank, with a web process of 16 GB behind it).
constexpr int kLargestRestoredSide = 16384;

std::optional<int> integer_member(const json& object, const char* name, int low, int high) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

std::int64_t overlap(int start_a, int length_a, int start_b, int length_b) {
  const std::int64_t start = std::max<std::int64_t>(start_a, start_b);
  const std::int64_t end =
      std::min<std::int64_t>(std::int64_t{start_a} + length_a, std::int64_t{start_b} + length_b);
  return std::max<std::int64_t>(0, end - start);
}

bool can_be_grabbed(const DesktopRect& window, const DesktopRect& area) {
  const std::int64_t strip_height = std::min(kGrabHeight, window.height);
  return overlap(window.x, window.width, area.x, area.width) >=
             std::min(kGrabWidth, window.width) &&
         window.y >= std::int64_t{area.y} - kTopSlack &&
         std::int64_t{window.y} + strip_height <= std::int64_t{area.y} + area.height;
}

// The squared distance between the centres of two rectangles (doubled coordinates, so that
// halves stay whole).
std::int64_t centre_distance(const DesktopRect& a, const DesktopRect& b) {
  const std::int64_t dx = (2 * std::int64_t{a.x} + a.width) - (2 * std::int64_t{b.x} + b.width);
  const std::int64_t dy = (2 * std::int64_t{a.y} + a.height) - (2 * std::int64_t{b.y} + b.height);
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<WindowGeometry> parse_window_state(std::string_view text) {
  const json state = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object()) return std::nullopt;
  auto maximized = state.find("maximized");
  if (maximized == state.end() || !maximized->is_boolean()) return std::nullopt;
  WindowGeometry geometry;
  geometry.maximized = maximized->get<bool>();
  const bool has_place = state.contains("x") || state.contains("y") || state.contains("width") ||
                         state.contains("height");
  if (!has_place) return geometry;
  auto x = integer_member(state, "x", -kMaxCoordinate, kMaxCoordinate);
  auto y = integer_member(state, "y", -kMaxCoordinate, kMaxCoordinate);
  auto width = integer_member(state, "width", 1, kMaxSize);
  auto height = integer_member(state, "height", 1, kMaxSize);
  if (!x || !y || !width || !height) return std::nullopt;
  geometry.normal = DesktopRect{*x, *y, *width, *height};
  return geometry;
}

std::string window_state_text(const WindowGeometry& geometry) {
  json state = json::object();
  if (geometry.normal) {
    state["x"] = geometry.normal->x;
    state["y"] = geometry.normal->y;
    state["width"] = geometry.normal->width;
    state["height"] = geometry.normal->height;
  }
  state["maximized"] = geometry.maximized;
  return state.dump() + "\n";
}

DesktopRect onto_visible_monitor(const DesktopRect& saved,
                                 const std::vector<DesktopRect>& work_areas) {
  std::vector<DesktopRect> areas;
  std::copy_if(work_areas.begin(), work_areas.end(), std::back_inserter(areas),
               [](const DesktopRect& area) { return area.width > 0 && area.height > 0; });
  if (areas.empty()) {
    DesktopRect placed = saved;
    placed.width = std::min(saved.width, kLargestRestoredSide);
    placed.height = std::min(saved.height, kLargestRestoredSide);
    return placed;
  }
  // Where it can be grabbed it stays, no larger than the work area it is grabbed on.
  for (const DesktopRect& area : areas) {
    if (can_be_grabbed(saved, area)) {
      DesktopRect placed = saved;
      placed.width = std::min(saved.width, area.width);
      placed.height = std::min(saved.height, area.height);
      return placed;
    }
  }
  // The monitor that shows most of it, or, when none shows any, the one nearest to it.
  const DesktopRect* target = &areas.front();
  std::int64_t best_overlap = -1;
  std::int64_t best_distance = 0;
  for (const DesktopRect& area : areas) {
    const std::int64_t shown = overlap(saved.x, saved.width, area.x, area.width) *
                               overlap(saved.y, saved.height, area.y, area.height);
    const std::int64_t distance = centre_distance(saved, area);
    if (shown > best_overlap || (shown == best_overlap && distance < best_distance)) {
      target = &area;
      best_overlap = shown;
      best_distance = distance;
    }
  }
  DesktopRect placed = saved;
  placed.width = std::min(saved.width, target->width);
  placed.height = std::min(saved.height, target->height);
  placed.x = std::clamp(saved.x, target->x, target->x + target->width - placed.width);
  placed.y = std::clamp(saved.y, target->y, target->y + target->height - placed.height);
  return placed;
}

std::optional<WindowGeometry> load_window_state(const platform::Path& file) {
  auto text = platform::read_regular_file(file, kMaxStateFileBytes);
  if (!text) return std::nullopt;
  return parse_window_state(*text);
}

Result<void> save_window_state(const platform::Path& file, const WindowGeometry& geometry) {
  if (auto made = platform::make_directories(file.parent_path()); !made) return made.error();
  return platform::write_file_atomically(file, window_state_text(geometry));
}

void apply_window_state(platform::ui::WindowSettings& settings,
                        const std::optional<WindowGeometry>& saved,
                        const std::vector<DesktopRect>& work_areas) {
  if (!saved) return;
  settings.maximized = saved->maximized;
  if (saved->normal) settings.normal_place = onto_visible_monitor(*saved->normal, work_areas);
}

}  // namespace orivane::app
