// UTF-8 text rules shared by every subsystem. Pure functions; all of these: Thread: any.
#pragma once

#include <string>
#include <string_view>

namespace orivane::platform {

bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// `bytes` without a last character that was cut short: a multi-byte sequence that is well formed
// as far as it goes but ends with the text. Anything else is left as it is.
std::string_view without_cut_last_character(std::string_view bytes);
// Strips leading and trailing characters with the Unicode White_Space property. U+FEFF is not
// one of them. `text` must be valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view text);
// Whether `text` reads right to left: its first letter is of a right-to-left script (Arabic,
// Hebrew and their kin). Digits, punctuation, spaces, symbols and direction marks are skipped,
// as the Unicode bidirectional algorithm skips them when it picks a paragraph's direction; text
// without a letter reads left to right.
bool starts_right_to_left(std::string_view text);

}  // namespace orivane::platform
