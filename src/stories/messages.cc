#include "stories/messages.h"

namespace orivane::stories {
namespace {

constexpr std::string_view kMissingFolderAdvice =
    "إذا هو على هارد خارجي وصّله وافتح البرنامج من جديد، أو اختار مكان ثاني.";
constexpr std::string_view kDefaultFolderFailedPrefix = "تعذّر إنشاء مجلد القصص ";
constexpr std::string_view kFolderCreationFailedPrefix = "تعذّر إنشاء المجلد ";
constexpr std::string_view kFolderNotWritablePrefix = "ما بنقدر نحفظ بهالمجلد (";
// The path sits between LEFT-TO-RIGHT ISOLATE and POP DIRECTIONAL ISOLATE so that a Latin path
// keeps its own order inside the right-to-left sentence.
constexpr std::string_view kLeftToRightIsolate = "\xE2\x81\xA6";     // U+2066
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";  // U+2069

}  // namespace

bool reports_missing_folder(std::string_view message) {
  return message.starts_with(kMissingFolderPrefix);
}

std::string missing_folder_message(const platform::Path& folder) {
  std::string message(kMissingFolderPrefix);
  message += kLeftToRightIsolate;
  // A NUL shows as U+FFFD, so that the user sees where the path went wrong.
  for (const char c : platform::path_text(folder)) {
    if (c == '\0')
      message += "\xEF\xBF\xBD";
    else
      message += c;
  }
  message += kPopDirectionalIsolate;
  message += "\n\n";
  message += kMissingFolderAdvice;
  return message;
}

std::string default_folder_failed_message(const platform::Path& folder,
                                          std::string_view os_error_text) {
  return std::string(kDefaultFolderFailedPrefix) + platform::path_text(folder) + ": " +
         std::string(os_error_text);
}

std::string folder_creation_failed_message(const platform::Path& folder,
                                           std::string_view os_error_text) {
  return std::string(kFolderCreationFailedPrefix) + platform::path_text(folder) + ": " +
         std::string(os_error_text);
}

std::string folder_not_writable_message(const platform::Path& folder,
                                        std::string_view os_error_text) {
  return std::string(kFolderNotWritablePrefix) + platform::path_text(folder) +
         "): " + std::string(os_error_text);
}

}  // namespace orivane::stories
