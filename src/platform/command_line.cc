#include "platform/command_line.h"

namespace orivane::platform {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(argument);
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quotation mark are doubled, and the mark itself escaped.
      quoted.append(backslashes * 2 + 1, '\\');
      quoted += '"';
    } else {
      quoted.append(backslashes, '\\');
      quoted += c;
    }
    backslashes = 0;
  }
  // Backslashes before the closing mark are doubled so that they do not escape it.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string windows_command_line(std::span<const CommandArgument> arguments) {
  std::string text;
  for (const CommandArgument& argument : arguments) {
    if (!text.empty()) text += ' ';
    text += argument.verbatim ? argument.text : quote_windows_argument(argument.text);
  }
  return text;
}

std::vector<std::string> argument_texts(std::span<const CommandArgument> arguments) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const CommandArgument& argument : arguments) texts.push_back(argument.text);
  return texts;
}

}  // namespace orivane::platform
