#include <glib.h>

#include <cerrno>

#include "platform/os_error.h"

namespace orivane::platform {

std::string os_error_text(int code) {
  // GLib's strerror answers UTF-8 whatever the locale's character set, which every message shown
  // by a page needs; it is also safe to call from any thread.
  return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string system_error_text(std::uint32_t code) { return os_error_text(static_cast<int>(code)); }

std::string os_error_text(const std::error_code& code) { return os_error_text(code.value()); }

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace orivane::platform
