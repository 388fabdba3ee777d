// What a response's Content-Disposition header asks of a webview. Pure; Thread: any.
#pragma once

#include <string_view>

namespace orivane::platform {

// Whether the header value asks for the response to be saved rather than shown: its type is
// "attachment", in any case, before any parameters, as webviews read it.
bool is_attachment_disposition(std::string_view content_disposition);

}  // namespace orivane::platform
