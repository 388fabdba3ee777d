#include <gio/gio.h>

#include <string_view>

#include "platform/ascii.h"
#include "platform/url_opener.h"

namespace orivane::platform {
void open_url(const std::string& url) {
  if (!starts_with_ignoring_ascii_case(url, "http://") &&
      !starts_with_ignoring_ascii_case(url, "https://"))
    return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace orivane::platform
