// Which downloads the window lets through, and the name a download is saved under. Pure
// functions, shared by every window host (WebKitGTK, WebView2): a host tells how a download
// started, takes the verdict, and for an accepted one asks the user where to save it through the
// native save dialog, suggesting sanitize_download_name's answer and writing only to
// download_destination of what the user chose.
//
// The rule: a download started by the studio's own top-level page asks the user; every other
// download (one started by a frame inside the page, by another page, by a navigation that turns
// into a download inside a frame, or before the studio runs) is refused, and the host logs the
// reason. Nothing is ever saved without the user choosing where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/ui/page_policy.h"

namespace orivane::app {

// How the download started and what it fetches, as the window host tells it.
using platform::ui::DownloadRequest;
using platform::ui::DownloadStart;

struct DownloadVerdict {
  bool ask_where_to_save = false;
  // Why a refused download was refused, for the log; empty when accepted.
  std::string refusal;
};

// `studio_port` is the port the backend announced in this run (none before it has): the studio's
// own page is at http://127.0.0.1:<studio_port>. Thread: any.
DownloadVerdict decide_download(const DownloadRequest& request,
                                std::optional<std::uint16_t> studio_port);

// The longest name, in UTF-8 bytes, that sanitize_download_name answers. It leaves room under
// every file system's 255-unit limit for the suffix a webview adds while it writes.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// A file name safe to suggest and to write on Linux and Windows, made from the name a page or
// server suggested: ill-formed UTF-8 replaced by U+FFFD; only the last path component (after
// any '/' or '\'); NUL, control characters (C0, DEL, C1), line and paragraph separators, format
// characters (bidi overrides and isolates, invisible marks) and the characters Windows forbids
// (<>:"|?*) turned into '_'; leading dots and spaces dropped (no hidden or dot files such as
// ".bash_profile"), trailing dots and spaces dropped (Windows drops them itself); at most
// kMaxDownloadNameBytes bytes, cut at a character boundary, a short extension kept; a reserved
// Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, COM and LPT with ¹ ²
// ³, with any extension) prefixed with '_'; "download" when nothing is left. Thread: any.
std::string sanitize_download_name(std::string_view suggested);

// Where to write a download once the user chose `chosen` in the save dialog: the chosen folder
// joined with the sanitised form of the chosen name, so that nothing is written outside that
// folder whatever the name holds. nullopt when `chosen` names no folder and file.
// Thread: any.
std::optional<platform::Path> download_destination(const platform::Path& chosen);

}  // namespace orivane::app
