// What the page API answers a page: the refusals of its calls. Every text of page_api/ that a
// page reads is written here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A menu past its bounds, an id used twice in one menu, an item the menu does not hold.
std::string too_many_menu_items_message(std::size_t most);
std::string menu_too_deep_message(std::size_t levels);
std::string duplicate_menu_item_message(std::string_view id);
std::string no_menu_item_message(std::string_view id);

// RGBA bytes that are not width × height × 4.
std::string rgba_size_message(std::int64_t width, std::int64_t height, std::size_t given);
// An image that would take the page's images past the `most` pixels they may hold; `held` are
// held now.
std::string image_over_budget_message(std::int64_t width, std::int64_t height, std::uint64_t most,
                                      std::uint64_t held);

// A resource id that names nothing live; one of another kind than the operation takes ("image",
// "menu", "tray icon"); a page that already holds the `most` resources it may.
std::string no_resource_message(std::uint64_t id);
std::string wrong_resource_kind_message(std::uint64_t id, std::string_view kind);
std::string too_many_resources_message(std::size_t most);

// A tray icon where the system offers no place for one; an image the system could not take (the
// icon shows the one before).
inline constexpr std::string_view kNoTrayMessage =
    "this desktop has no notification area to put a tray icon in";
inline constexpr std::string_view kTrayImageNotShownMessage =
    "the system could not show the image in the tray icon; it shows the one before";

}  // namespace orivane::page_api
