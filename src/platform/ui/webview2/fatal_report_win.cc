#include <windows.h>

#include "platform/ui/fatal_report.h"
#include "platform/wide_text_win.h"

namespace orivane::platform::ui {

void show_fatal_report(std::string_view message) {
  const std::wstring text = wide_from_utf8(message);
  // Right-to-left reading: the reports are Arabic. No owner window: there may be none left.
  MessageBoxW(nullptr, text.c_str(), L"Orivane",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_RTLREADING | MB_RIGHT);
}

}  // namespace orivane::platform::ui
