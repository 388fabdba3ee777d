// What the page API answers a page: the refusals of its calls. Every text of page_api/ that a
// page reads is written here and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orivane::page_api {

// The rejection for a name that is not in the command table.
std::string missing_command_message(std::string_view name);

// The rejection for a call that the permission model refuses.
std::string refused_command_message(std::string_view name);

// The page API's refusals: an argument of the wrong kind, an event name outside the allowed
// characters, a page that already holds the most listeners, a payload over its bound.
std::string invalid_argument_message(std::string_view command, std::string_view argument);
std::string invalid_event_name_message(std::string_view event);
// A page's emit of an event that only the shell sends.
std::string shell_event_message(std::string_view event);
inline constexpr std::string_view kTooManyListenersMessage =
    "too many event listeners: a page may hold 1000 at once";
inline constexpr std::string_view kPayloadTooLargeMessage =
    "event payload too large: at most 65536 bytes of JSON";
// The developer-tools toggle in a build made without developer tools.
inline constexpr std::string_view kDeveloperToolsOffMessage =
    "developer tools are not available in this build";
// A window operation when there is no window to read or change.
inline constexpr std::string_view kNoWindowMessage = "the window is not available";

}  // namespace orivane::page_api
