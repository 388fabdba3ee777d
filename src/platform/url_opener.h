// Opens a web address in the user's default browser.
#pragma once

#include <string>

namespace orivane::platform {

// Hands an http or https URL to the desktop's default handler through GIO, never a shell; other
// schemes are dropped, since their handlers may open local files or run programs. Failures are
// ignored: nothing the page could do about them.
// Thread: main.
void open_url(const std::string& url);

}  // namespace orivane::platform
