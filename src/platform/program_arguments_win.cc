#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {

std::vector<std::string> program_arguments() {
  // The wide command line, split by the same rules every Windows program applies; the ANSI argv
  // would have lost whatever the code page cannot spell.
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!items) return args;
  for (int i = 0; i < count; ++i) args.push_back(utf8_from_wide(items[i]));
  ::LocalFree(items);
  return args;
}

}  // namespace orivane::platform
