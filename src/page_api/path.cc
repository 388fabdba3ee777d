#include "page_api/path.h"

#include <cstddef>

namespace orivane::page_api::path_rules {
namespace {

bool is_separator(Style style, char c) {
  return c == '/' || (style == Style::kWindows && c == '\\');
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool starts_with_drive(Style style, std::string_view path) {
  return style == Style::kWindows && path.size() >= 2 && is_drive_letter(path[0]) &&
         path[1] == ':';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Resolves "." and ".." in a path without its root. Where a ".." would climb above the start it
// is kept when `keep_leading_parents` (a relative path), dropped otherwise (nothing is above a
// root). No leading or trailing separator is written.
std::string resolve_dots(Style style, std::string_view path, bool keep_leading_parents) {
  const char sep = separator(style)[0];
  std::vector<std::string_view> parts;
  std::size_t leading_parents = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(style, path[i])) continue;
    const std::string_view part = path.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (keep_leading_parents) {
        ++leading_parents;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::size_t i = 0; i < leading_parents; ++i) {
    if (!out.empty()) out += sep;
    out += "..";
  }
  for (const auto& part : parts) {
    if (!out.empty()) out += sep;
    out += part;
  }
  return out;
}

// The root of a path: a drive ("C:"), a server share ("\\server\share"), a device root (the
// four characters "\\.\" or "\\?\" when a name follows them) or none, and whether a separator
// makes the path absolute. `end` is where the rest starts; `share_end` is where the share ends, a
// device root's first name counting as its share (0 when there is none).
struct Root {
  std::string device;
  bool absolute = false;
  std::size_t end = 0;
  std::size_t share_end = 0;
};

Root windows_root(std::string_view path) {
  constexpr Style kStyle = Style::kWindows;
  Root root;
  if (path.empty()) return root;
  if (is_separator(kStyle, path[0])) {
    root.absolute = true;
    root.end = 1;
    if (path.size() > 1 && is_separator(kStyle, path[1])) {
      // "\\server\share": both names needed, each ended by separators.
      std::size_t j = 2;
      const std::size_t server_start = j;
      while (j < path.size() && !is_separator(kStyle, path[j])) ++j;
      if (j < path.size() && j != server_start) {
        const std::string_view server = path.substr(server_start, j - server_start);
        while (j < path.size() && is_separator(kStyle, path[j])) ++j;
        const std::size_t share_start = j;
        while (j < path.size() && !is_separator(kStyle, path[j])) ++j;
        if (j != share_start) {
          root.share_end = j;
          if (server == "." || server == "?") {
            // "\\.\COM1", "\\?\C:\x": the device namespaces; what follows is a path in them.
            root.device = "\\\\" + std::string(server);
            root.end = 4;
          } else {
            root.device = "\\\\" + std::string(server) + "\\" +
                          std::string(path.substr(share_start, j - share_start));
            root.end = j;
          }
        }
      }
    }
    return root;
  }
  if (starts_with_drive(kStyle, path)) {
    root.device = std::string(path.substr(0, 2));
    root.end = 2;
    if (path.size() > 2 && is_separator(kStyle, path[2])) {
      root.absolute = true;
      root.end = 3;
    }
  }
  return root;
}

// The names Windows gives to devices in every folder ("CON", "nul", "COM1", "LPT¹"), compared
// without case.
bool is_reserved_device_name(std::string_view name) {
  if (name.size() == 3) {
    for (const std::string_view reserved : {"con", "prn", "aux", "nul"})
      if (equal_ignoring_case(name, reserved)) return true;
    return false;
  }
  if (name.size() < 4) return false;
  const std::string_view stem = name.substr(0, 3);
  if (!equal_ignoring_case(stem, "com") && !equal_ignoring_case(stem, "lpt")) return false;
  const std::string_view number = name.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // The superscript digits one, two and three (UTF-8).
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Whether a relative path's text could be read as something other than a relative path once
// written out: a drive ("C:x"), or a name with a colon before a separator or at its end (a
// stream, a device). Such a path is written with ".\" before it.
bool reads_as_other_than_relative(std::string_view original, std::string_view normalized) {
  if (original.find(':') == std::string_view::npos) return false;
  if (starts_with_drive(Style::kWindows, normalized)) return true;
  for (std::size_t colon = original.find(':'); colon != std::string_view::npos;
       colon = original.find(':', colon + 1)) {
    if (colon + 1 == original.size() || is_separator(Style::kWindows, original[colon + 1]))
      return true;
  }
  return false;
}

// Where a relative path's first name starts, after the "." parts before it.
std::size_t after_leading_dots(std::string_view path) {
  std::size_t i = 0;
  while (i < path.size() && path[i] == '.' &&
         (i + 1 == path.size() || is_separator(Style::kWindows, path[i + 1]))) {
    ++i;
    while (i < path.size() && is_separator(Style::kWindows, path[i])) ++i;
  }
  return i;
}

// Whether a path's first name is a device name before a colon ("CON:x\y").
bool starts_with_device_name(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) return false;
  return is_reserved_device_name(path.substr(0, colon));
}

std::string normalize_windows(std::string_view path) {
  if (path.empty()) return ".";
  if (path.size() == 1) return is_separator(Style::kWindows, path[0]) ? "\\" : std::string(path);
  Root root = windows_root(path);
  // A device name before the first colon ("CON:", "nul:a", ".\COM1:x") is the root of what
  // follows, so that ".." never takes it away.
  bool reserved_device = false;
  if (root.device.empty() && !root.absolute) {
    const std::size_t name_start = after_leading_dots(path);
    const std::size_t colon = path.find(':', name_start);
    if (colon != std::string_view::npos &&
        is_reserved_device_name(path.substr(name_start, colon - name_start))) {
      root.device = std::string(path.substr(name_start, colon + 1 - name_start));
      root.end = colon + 1;
      reserved_device = true;
    }
  }
  std::string tail =
      root.end < path.size() ? resolve_dots(Style::kWindows, path.substr(root.end), !root.absolute)
                             : std::string();
  if (tail.empty() && !root.absolute) tail = ".";
  if (!tail.empty() && is_separator(Style::kWindows, path.back())) tail += '\\';
  // A server share alone is a root, which ends in its separator.
  if (root.share_end == path.size() && root.end == path.size()) return root.device + "\\";
  // A relative path stays relative: one that would read as a drive, a stream or a device once
  // written gets ".\" before it.
  if (reserved_device) return ".\\" + root.device + tail;
  if (root.device.empty() && !root.absolute &&
      (reads_as_other_than_relative(path, tail) || starts_with_device_name(tail)))
    return ".\\" + tail;
  if (root.device.empty()) return root.absolute ? "\\" + tail : tail;
  return root.absolute ? root.device + "\\" + tail : root.device + tail;
}

std::string normalize_posix(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::string out = resolve_dots(Style::kPosix, path, !absolute);
  if (out.empty()) {
    if (absolute) return "/";
    return trailing ? "./" : ".";
  }
  if (trailing) out += '/';
  return absolute ? "/" + out : out;
}

std::string resolve_posix(const std::vector<std::string>& parts, std::string_view working_dir) {
  std::string joined;
  bool absolute = false;
  for (std::size_t i = parts.size() + 1; i-- > 0 && !absolute;) {
    const std::string_view part = i > 0 ? std::string_view(parts[i - 1]) : working_dir;
    if (part.empty()) continue;
    joined = std::string(part) + "/" + joined;
    absolute = part.front() == '/';
  }
  std::string out = resolve_dots(Style::kPosix, joined, !absolute);
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string resolve_windows(const std::vector<std::string>& parts, std::string_view working_dir) {
  std::string device;
  std::string tail;
  bool absolute = false;
  for (std::size_t i = parts.size() + 1; i-- > 0;) {
    std::string path;
    if (i > 0) {
      path = parts[i - 1];
      if (path.empty()) continue;
    } else if (device.empty() ||
               equal_ignoring_case(windows_root(working_dir).device, device)) {
      path = std::string(working_dir);
    } else {
      // A drive other than the working folder's: its own working folder is not known here, so
      // its root stands in.
      path = device + "\\";
    }
    const Root root = windows_root(path);
    if (!root.device.empty()) {
      if (device.empty()) {
        device = root.device;
      } else if (!equal_ignoring_case(root.device, device)) {
        continue;  // a path on another drive says nothing about this one
      }
    }
    if (absolute) {
      if (!device.empty()) break;
    } else {
      tail = path.substr(root.end) + "\\" + tail;
      absolute = root.absolute;
      if (absolute && !device.empty()) break;
    }
  }
  tail = resolve_dots(Style::kWindows, tail, !absolute);
  if (absolute) return device + "\\" + tail;
  const std::string out = device + tail;
  return out.empty() ? "." : out;
}

// Where the parts of the path start: after a drive on Windows, so that "C:name" has the part
// "name".
std::size_t parts_start(Style style, std::string_view path) {
  return starts_with_drive(style, path) ? 2 : 0;
}

}  // namespace

std::string_view separator(Style style) { return style == Style::kWindows ? "\\" : "/"; }

std::string_view delimiter(Style style) { return style == Style::kWindows ? ";" : ":"; }

bool is_absolute(Style style, std::string_view path) {
  if (path.empty()) return false;
  if (is_separator(style, path[0])) return true;
  return starts_with_drive(style, path) && path.size() > 2 && is_separator(style, path[2]);
}

std::string normalize(Style style, std::string_view path) {
  return style == Style::kWindows ? normalize_windows(path) : normalize_posix(path);
}

std::string join(Style style, const std::vector<std::string>& parts) {
  std::string joined;
  std::string_view first;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (joined.empty()) {
      first = part;
    } else {
      joined += separator(style);
    }
    joined += part;
  }
  if (joined.empty()) return ".";
  if (style == Style::kWindows) {
    // Joining must not make a server share out of parts that did not start as one: leading
    // separators beyond the first part's own become one, unless the first part is itself "\\x".
    std::size_t first_separators = 0;
    bool keep = false;
    while (first_separators < first.size() && first_separators < 2 &&
           is_separator(style, first[first_separators]))
      ++first_separators;
    if (first_separators == 2)
      keep = first.size() > 2 && !is_separator(style, first[2]);
    if (!keep) {
      std::size_t leading = first_separators;
      while (leading < joined.size() && is_separator(style, joined[leading])) ++leading;
      if (leading >= 2) joined = "\\" + joined.substr(leading);
    }
  }
  return normalize(style, joined);
}

std::string resolve(Style style, const std::vector<std::string>& parts,
                    std::string_view working_dir) {
  return style == Style::kWindows ? resolve_windows(parts, working_dir)
                                  : resolve_posix(parts, working_dir);
}

std::string basename(Style style, std::string_view path, std::string_view suffix) {
  // A suffix that is the whole argument leaves nothing.
  if (!suffix.empty() && suffix == path) return "";
  std::size_t end = path.size();
  const std::size_t start_limit = parts_start(style, path);
  while (end > start_limit && is_separator(style, path[end - 1])) --end;
  std::size_t start = end;
  while (start > start_limit && !is_separator(style, path[start - 1])) --start;
  std::string base(path.substr(start, end - start));
  if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
    base.resize(base.size() - suffix.size());
  return base;
}

std::string dirname(Style style, std::string_view path) {
  if (path.empty()) return ".";
  if (style == Style::kPosix) {
    const bool has_root = path[0] == '/';
    std::size_t end = std::string_view::npos;
    bool in_trailing_separators = true;
    for (std::size_t i = path.size() - 1; i >= 1; --i) {
      if (path[i] == '/') {
        if (!in_trailing_separators) {
          end = i;
          break;
        }
      } else {
        in_trailing_separators = false;
      }
    }
    if (end == std::string_view::npos) return has_root ? "/" : ".";
    if (has_root && end == 1) return "//";
    return std::string(path.substr(0, end));
  }
  if (path.size() == 1) return is_separator(style, path[0]) ? std::string(path) : ".";
  const Root root = windows_root(path);
  std::size_t root_end = root.end;
  if (root.share_end != 0) {
    // A share and nothing after it is its own directory.
    if (root.share_end == path.size()) return std::string(path);
    root_end = root.share_end + 1;
  }
  std::size_t end = std::string_view::npos;
  bool in_trailing_separators = true;
  for (std::size_t i = path.size(); i-- > root_end;) {
    if (is_separator(style, path[i])) {
      if (!in_trailing_separators) {
        end = i;
        break;
      }
    } else {
      in_trailing_separators = false;
    }
  }
  if (end == std::string_view::npos) {
    if (root_end == 0) return ".";
    end = root_end;
  }
  return std::string(path.substr(0, end));
}

std::string extname(Style style, std::string_view path) {
  const std::string base = basename(style, path);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  // A name of dots only ("..") has no extension, but one that ends a longer run ("...") does.
  if (base == "..") return "";
  return base.substr(dot);
}

}  // namespace orivane::page_api::path_rules
