// UTF-8 inside, UTF-16 at the Win32 API: the two conversions every *_win.cc file uses.
#pragma once

#include <string>
#include <string_view>

namespace orivane::platform {

// Ill-formed input becomes U+FFFD in both directions. Thread: any.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace orivane::platform
