// The scripts the native side evaluates in the window to change the status page.
// Every text goes in as a JSON string literal, so the page receives exactly the text given,
// whatever characters it holds. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orivane::app {

// `text` as an RFC 8259 string literal with its quotes. Characters other than the quote, the
// backslash and U+0000..U+001F pass through unchanged as UTF-8; an ill-formed UTF-8 sequence
// becomes U+FFFD, so the literal is always valid text. Thread: any.
std::string json_string_literal(std::string_view text);

// The scripts that put `message` on the status page as an error: one, or two when the message
// reports a missing stories folder (the second shows the folder button). Thread: any.
std::vector<std::string> show_error_scripts(std::string_view message);

// Shows the status page's button that goes back to the version an update replaced, labelled
// `label`. Thread: any.
std::string show_go_back_script(std::string_view label);

// Shows the status page's button that restarts the program.
inline constexpr std::string_view kShowRestartScript =
    "document.getElementById('restart').hidden=false;";

}  // namespace orivane::app
