#include "app/download_policy.h"

#include <array>

#include "app/link_policy.h"
#include "platform/ascii.h"
#include "platform/utf8.h"

namespace orivane::app {
namespace {

DownloadVerdict refuse(std::string why) { return DownloadVerdict{false, std::move(why)}; }

// The origin of an absolute http(s) address; "" for anything else.
std::string web_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->host.empty() || (parsed->scheme != "http" && parsed->scheme != "https"))
    return "";
  return origin_of(*parsed);
}


// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows whatever extension follows.
bool is_reserved_windows_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul"})
    if (platform::equals_ignoring_ascii_case(stem, device)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return platform::equals_ignoring_ascii_case(stem.substr(0, 3), "com") ||
           platform::equals_ignoring_ascii_case(stem.substr(0, 3), "lpt");
  return false;
}

bool is_forbidden_byte(unsigned char c) {
  constexpr std::string_view kForbiddenOnWindows = "<>:\"|?*";
  return c < 0x20 || c == 0x7f ||
         kForbiddenOnWindows.find(static_cast<char>(c)) != std::string_view::npos;
}

void trim_dots_and_spaces(std::string& name, bool leading) {
  auto strip = [](char c) { return c == '.' || c == ' '; };
  if (leading) {
    std::size_t start = 0;
    while (start < name.size() && strip(name[start])) ++start;
    name.erase(0, start);
  }
  while (!name.empty() && strip(name.back())) name.pop_back();
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

DownloadVerdict decide_download(const DownloadRequest& request,
                                std::optional<std::uint16_t> studio_port) {
  if (!studio_port) return refuse("the studio is not running");
  const std::string studio =
      origin_of(ParsedUrl{"http", "127.0.0.1", std::to_string(*studio_port), ""});
  switch (request.start) {
    case DownloadStart::kSubFrameResponse:
      return refuse("started inside a frame of the page");
    case DownloadStart::kTopFrameResponse:
      // The top frame's navigation was started by whoever its referrer names; a frame that
      // moves the top page carries its own address, and one that hides it is not trusted.
      if (web_origin(request.referrer) != studio)
        return refuse("the navigation was not started by the studio's page");
      return {true, ""};
    case DownloadStart::kLink: {
      auto url = parse_url(request.url);
      if (!url) return refuse("no address");
      if (url->scheme == "blob") {
        // "blob:<origin of the document that made it>/<id>"
        if (web_origin(url->path) != studio) return refuse("made by a page of another origin");
        return {true, ""};
      }
      if (url->scheme == "http" || url->scheme == "https") {
        if (origin_of(*url) != studio) return refuse("an address outside the studio's origin");
        if (web_origin(request.referrer) != studio)
          return refuse("the link was not in the studio's page");
        return {true, ""};
      }
      // data: and the like name no origin, so nothing tells which frame made them.
      return refuse("an address that names no origin");
    }
  }
  return refuse("unknown start");
}

std::string sanitize_download_name(std::string_view suggested) {
  std::string name = platform::to_valid_utf8(suggested);
  if (auto last_separator = name.find_last_of("/\\"); last_separator != std::string::npos)
    name.erase(0, last_separator + 1);
  for (char& c : name)
    if (is_forbidden_byte(static_cast<unsigned char>(c))) c = '_';
  trim_dots_and_spaces(name, /*leading=*/true);

  if (name.size() > kMaxDownloadNameBytes) {
    // Keep a short extension, so the file still opens with the right program.
    constexpr std::size_t kLongestKeptExtension = 16;
    std::string extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 &&
                                    name.size() - dot <= kLongestKeptExtension)
      extension = name.substr(dot);
    std::string stem = name.substr(0, name.size() - extension.size());
    cut_utf8(stem, kMaxDownloadNameBytes - extension.size() - 1);  // room for a '_' below
    trim_dots_and_spaces(stem, /*leading=*/false);
    name = stem + extension;
    trim_dots_and_spaces(name, /*leading=*/true);
  }
  if (is_reserved_windows_name(name)) name.insert(0, "_");
  if (name.empty()) return "download";
  return name;
}

std::optional<platform::Path> download_destination(const platform::Path& chosen) {
  if (!chosen.has_filename() || !chosen.has_parent_path()) return std::nullopt;
  return chosen.parent_path() / sanitize_download_name(chosen.filename().string());
}

}  // namespace orivane::app
