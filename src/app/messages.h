// What the application itself tells the user: the status page's message when the program cannot
// make sure it runs once, the save dialog's title and the bridge's refusals of a page's call (the
// page API's own are in page_api/messages.h). Every text of app/ that the user or a page reads is
// written here and nowhere else.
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

// The rejection of every call where the webview offers the page no way to the shell.
inline constexpr std::string_view kBridgeUnavailableMessage =
    "the command bridge is not available here";


}  // namespace orivane::app
