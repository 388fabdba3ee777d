/*
 * Gives Windows error codes as UTF-8 text: errno values through _wcserror_s, system codes through
 * FormatMessageW, each then passed to with_code, which trims the trailing break and appends the
 * number. An error_code of the system category counts as a system code, any other as errno.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

std::string with_code(std::string description, long long code) {
  // The system's texts end in a line break (and often a full stop before it); the code follows
  // the description on the same line.
  while (!description.empty() &&
         (description.back() == '\n' || description.back() == '\r' || description.back() == ' '))
    description.pop_back();
  if (description.empty()) description = "Unknown error";
  return description + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::string os_error_text(int code) {
  wchar_t buffer[256] = {};
  // On failure the buffer is emptied, so with_code falls back to its generic description.
  if (::_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], code) != 0) buffer[0] = L'\0';
  return with_code(utf8_from_wide(buffer), code);
}

std::string system_error_text(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocates the text itself; a length of 0 leaves the description empty for
  // with_code's fallback.
  std::string description = length > 0 ? utf8_from_wide(std::wstring_view(text, length)) : "";
  if (text) ::LocalFree(text);
  return with_code(std::move(description), code);
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category())
    return system_error_text(static_cast<std::uint32_t>(code.value()));
  return os_error_text(code.value());
}

std::string last_os_error_text() { return system_error_text(::GetLastError()); }

}  // namespace orivane::platform
