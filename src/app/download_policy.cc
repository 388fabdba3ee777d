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

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (the superscript digits ¹ ² ³ count as digits there), CONIN$
// and CONOUT$ name devices on Windows whatever extension follows.
bool is_reserved_windows_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (platform::equals_ignoring_ascii_case(stem, device)) return true;
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!platform::equals_ignoring_ascii_case(port, "com") &&
      !platform::equals_ignoring_ascii_case(port, "lpt"))
    return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

// Characters that are invisible or reorder what is shown around them (U+202E makes
// "txt.exe" read as "exe.txt"), and line breaks: a name holding one does not read as what it is.
bool is_deceptive_character(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c == 0x2028 || c == 0x2029) return true;                         // line, paragraph
  // Unicode's format characters (general category Cf), except the zero-width non-joiner and
  // joiner: Persian and Indic names and emoji need them, and neither reorders nor hides text.
  if (c == 0x200C || c == 0x200D) return false;
  return c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
         c == 0x890 || c == 0x891 || c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 ||
         (c >= 0xE0020 && c <= 0xE007F);
}

// `text` (valid UTF-8) with each deceptive character and each character Windows forbids in a
// name (<>:"|?*) turned into '_'.
std::string replace_unsafe_characters(std::string_view text) {
  constexpr std::string_view kForbiddenOnWindows = "<>:\"|?*";
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (is_deceptive_character(c) ||
        (length == 1 && kForbiddenOnWindows.find(text[i]) != std::string_view::npos))
      safe += '_';
    else
      safe.append(text.substr(i, length));
    i += length;
  }
  return safe;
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
  name = replace_unsafe_characters(name);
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
  // Through UTF-8 on both sides: a path's narrow string() goes through the C library's locale on
  // Windows, which garbles every name outside it.
  return chosen.parent_path() / platform::path_from_utf8(sanitize_download_name(
                                    platform::path_text(chosen.filename())));
}

}  // namespace orivane::app
