#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace orivane::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) { return os_error_text(code.value()); }

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace orivane::platform
