/*
 * Builds the text of each refusal the page API sends a page, by joining fixed words with the
 * command, argument, id, size or limit it is given. Event names, which come from the page at any
 * length, are cut to their first 128 bytes; other names and ids are inserted whole.
 */
#include "page_api/messages.h"

namespace orivane::page_api {

std::string missing_command_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string refused_command_message(std::string_view name) {
  return "command " + std::string(name) + " not allowed";
}

std::string invalid_argument_message(std::string_view command, std::string_view argument) {
  return "command " + std::string(command) + ": invalid argument " + std::string(argument);
}

std::string invalid_event_name_message(std::string_view event) {
  // The name is cut: it comes from the page and may be of any length.
  return "invalid event name \"" + std::string(event.substr(0, 128)) +
         "\": use 1 to 128 letters, digits and - _ : / .";
}

std::string shell_event_message(std::string_view event) {
  return "the event \"" + std::string(event.substr(0, 128)) +
         "\" is sent by the shell alone: a page cannot emit it";
}

std::string too_many_menu_items_message(std::size_t most) {
  return "a menu holds at most " + std::to_string(most) + " items";
}

std::string menu_too_deep_message(std::size_t levels) {
  return "menus nest at most " + std::to_string(levels) + " levels deep";
}

std::string duplicate_menu_item_message(std::string_view id) {
  return "menu item id \"" + std::string(id) + "\" is used twice in the menu";
}

std::string no_menu_item_message(std::string_view id) {
  return "the menu has no item \"" + std::string(id) + "\"";
}

// The byte count is width × height × 4 in 64 bits; for 2 by 3 pixels given 20 bytes the text reads
// "2x3 pixels take 24 bytes of RGBA, not 20".
std::string rgba_size_message(std::int64_t width, std::int64_t height, std::size_t given) {
  return "image_from_rgba: " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels take " + std::to_string(width * height * 4) + " bytes of RGBA, not " +
         std::to_string(given);
}

std::string image_over_budget_message(std::int64_t width, std::int64_t height, std::uint64_t most,
                                      std::uint64_t held) {
  return "an image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels does not fit: a page's images hold at most " + std::to_string(most) +
         " pixels at once, and " + std::to_string(held) +
         " are held now; close images before making more";
}

std::string no_resource_message(std::uint64_t id) {
  return "resource " + std::to_string(id) + " does not exist (it was closed, or never made)";
}

std::string wrong_resource_kind_message(std::uint64_t id, std::string_view kind) {
  // The article follows the kind's first letter, lowercase vowels only: "image" gets "an", "menu"
  // and "tray icon" get "a", and an empty kind gets "a".
  const bool vowel = !kind.empty() && std::string_view("aeiou").find(kind[0]) != std::string_view::npos;
  return "resource " + std::to_string(id) + " is not a" + (vowel ? "n " : " ") + std::string(kind);
}

std::string too_many_resources_message(std::size_t most) {
  return "a page holds at most " + std::to_string(most) +
         " resources at once; close one before making another";
}

}  // namespace orivane::page_api
