// The path utilities a page may call: join, normalize, resolve, basename, dirname, extname,
// isAbsolute, and the separator and list delimiter, each with the rules of one system. They work
// on text only and touch no file; both rule sets are built everywhere so that each is tested on
// every system, and the page gets the rules of the system the program runs on. Pure functions.
//
// The results are those of the common path modules of script runtimes (POSIX: "/" only; Windows:
// "\" and "/" both separate, drive letters, "\\server\share" and "\\.\" / "\\?\" device roots,
// "\" in every result). docs/page-api.md lists where they answer otherwise, and why;
// tools/path_differential compares them with a script runtime's on generated paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/target.h"

namespace orivane::page_api::path_rules {

enum class Style { kPosix, kWindows };

// The rules of the system the program runs on.
inline constexpr Style kSystemStyle =
    platform::kTargetOs == platform::TargetOs::kWindows ? Style::kWindows : Style::kPosix;

// "/" or "\".
std::string_view separator(Style style);
// The separator between paths in a list such as PATH: ":" or ";".
std::string_view delimiter(Style style);

bool is_absolute(Style style, std::string_view path);

// "." and ".." resolved as far as the text allows, runs of separators made one; a trailing
// separator is kept. "" becomes ".". On Windows a relative path stays relative: one that would
// read as a drive, a stream or a device ("C:x", "ab:\c", "CON:x") is written after ".\", and a
// device name before a colon is a root that ".." does not remove. Thread: any.
std::string normalize(Style style, std::string_view path);

// The non-empty parts joined by the separator, then normalized; "." when none is left.
std::string join(Style style, const std::vector<std::string>& parts);

// The parts taken from the right until they make an absolute path (on Windows: one with a drive or
// server), `working_dir` standing last; then normalized, with no trailing separator but at a root.
// `working_dir` must be absolute. Thread: any.
std::string resolve(Style style, const std::vector<std::string>& parts,
                    std::string_view working_dir);

// The last part, trailing separators ignored; `suffix` is taken off its end unless it is the
// whole part. A suffix that is the whole of `path` leaves "".
std::string basename(Style style, std::string_view path, std::string_view suffix = {});

// Everything before the last part; "." when there is none, the root when only it is left.
std::string dirname(Style style, std::string_view path);

// The last part's extension from its last ".", the dot included; "" when it has none (a name
// that starts with its only dot, such as ".profile", has none).
std::string extname(Style style, std::string_view path);

}  // namespace orivane::page_api::path_rules
