// What the application itself tells the user: the status page's message when the program cannot
// make sure it runs once, the save dialog's title and the refusals a page's call is answered with.
// Every text of app/ that the user or a page reads is written here and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orivane::app {

// The status page's message when the single-instance guard cannot be set up (`reason` says why).
// Without the guard a later start would run a second backend on the same stories folder, so this
// start runs none: it shows this instead.
std::string instance_guard_failed_message(std::string_view reason);
// The start's failure when the program's own folder, where the backend and the studio's files
// are looked up, cannot be found.
inline constexpr std::string_view kUnknownProgramFolderMessage = "unknown path";

// The status page's message when the studio's page stopped (its web content process died) more
// often than it may be reloaded.
inline constexpr std::string_view kWebContentFailedMessage =
    "صفحة الاستوديو توقفت أكثر من مرة خلال دقيقة واحدة. أعد تشغيل البرنامج لتكمل عملك.";

// The title of the save dialog ("save the file").
inline constexpr std::string_view kSaveDialogTitle = "حفظ الملف";

// A page's call that is not a JSON object with the text members "name" and "origin" (and, when
// it has arguments, their JSON text as "args").
inline constexpr std::string_view kMalformedCallMessage = "malformed command call";

// The rejection for a call whose arguments, written as JSON, are longer than `limit` bytes.
std::string oversized_arguments_message(std::string_view name, std::size_t limit);

// The rejection for a call whose arguments cannot be written as JSON (a cycle, a BigInt).
inline constexpr std::string_view kArgumentsNotJsonMessage =
    "the command's arguments cannot be written as JSON";

// The rejection of every call where the webview offers the page no way to the shell.
inline constexpr std::string_view kBridgeUnavailableMessage =
    "the command bridge is not available here";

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

}  // namespace orivane::app
