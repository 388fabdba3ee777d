// Reading what the page probe of the test build reports about the page shown (its address, the
// status page's elements, and what the test page itself exposes as window.orivaneProbe), shared
// by the end-to-end tests of both systems.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orivane::testing {

// The commands a page may call, in the order the studio's test page runs them.
inline const std::vector<std::string> kCommands = {"update_ready",       "check_for_update",
                                                   "let_open_in_front",  "install_update",
                                                   "choose_data_folder", "apply_data_folder"};

// A member of the probe's JSON as text; "" when it is missing or not text.
inline std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A member of the probe's JSON; null when it is missing.
inline const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNone;
  if (!object.is_object()) return kNone;
  auto found = object.find(key);
  return found != object.end() ? *found : kNone;
}

// What the test page itself exposes (window.orivaneProbe).
inline const nlohmann::json& probe(const nlohmann::json& page) { return member(page, "probe"); }

// The studio's test page has loaded from the backend.
inline bool on_studio(const nlohmann::json& page) {
  return text(page, "url").starts_with("http://127.0.0.1:") && probe(page).is_object() &&
         member(probe(page), "loaded") == nlohmann::json(true);
}

// What the test page's frame (tests/helpers/e2e_ui/frame.html) reports when the window answers
// none of its calls: each refused by the permission check, the shell's own events included.
inline nlohmann::json frame_refusals() {
  nlohmann::json refused = nlohmann::json::object();
  auto refuse = [&](const std::string& key, const std::string& command) {
    refused[key] = {{"rejection", "command " + command + " not allowed"}};
  };
  for (const auto& name : kCommands) refuse(name, name);
  refuse("menu_new", "menu_new");
  refuse("window_toggle_maximize", "window_toggle_maximize");
  refuse("event_emit menu-item", "event_emit");
  refuse("event_emit tlx-update", "event_emit");
  return refused;
}

}  // namespace orivane::testing
