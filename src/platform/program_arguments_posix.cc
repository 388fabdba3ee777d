/*
 * Rebuilds the argument list from /proc/self/cmdline, one string per NUL-ended piece; an
 * unreadable file gives none.
 */
#include "platform/files.h"
#include "platform/program_arguments.h"

namespace orivane::platform {

std::vector<std::string> program_arguments() {
  auto cmdline = read_file("/proc/self/cmdline");
  std::vector<std::string> args;
  if (!cmdline) return args;
  std::string_view rest = *cmdline;
  while (!rest.empty()) {
    auto end = rest.find('\0');
    if (end == std::string_view::npos) end = rest.size();
    args.emplace_back(rest.substr(0, end));
    // A last piece without its NUL runs to the end, and min keeps the removal within the text.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return args;
}

}  // namespace orivane::platform
