// The arguments of a program started by the shell (an installer), and the one text Windows hands
// a program instead of an argument list. Pure functions; all of these: Thread: any.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orivane::platform {

struct CommandArgument {
  std::string text;  // as the program receives it, unquoted
  // Enters a Windows command line as written instead of quoted: msiexec reads its
  // PROPERTY="value" items itself, not by the argument rules.
  bool verbatim = false;
  bool operator==(const CommandArgument&) const = default;
};

// One argument quoted by the rules Windows programs use to split their command line
// (CommandLineToArgvW): unchanged unless empty or holding a blank or a quotation mark; then in
// quotation marks, with each quotation mark and the backslashes before it escaped.
std::string quote_windows_argument(std::string_view argument);

// The arguments as one Windows command-line text (without the program): each quoted by the rules
// above unless verbatim, joined with single spaces.
std::string windows_command_line(std::span<const CommandArgument> arguments);

// The texts alone, as a POSIX argv after the program takes them.
std::vector<std::string> argument_texts(std::span<const CommandArgument> arguments);

}  // namespace orivane::platform
