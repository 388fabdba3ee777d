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

}  // namespace orivane::page_api
