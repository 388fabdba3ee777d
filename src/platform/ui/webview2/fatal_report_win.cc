#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/ui/fatal_report.h"
#include "platform/utf8.h"
#include "platform/wide_text_win.h"

namespace orivane::platform::ui {
namespace {

struct MessageBoxForm {
  std::wstring text;
  UINT style = 0;
};

MessageBoxForm fatal_report_box(std::string_view message) {
  UINT style = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
  // An Arabic report reads right to left, aligned to the right, in the box as on the status
  // page; without these flags Windows lays it out left to right and its punctuation and Latin
  // runs land on the wrong side.
  if (starts_right_to_left(message)) style |= MB_RTLREADING | MB_RIGHT;
  return {wide_from_utf8(message), style};
}

}  // namespace

void show_fatal_report(std::string_view message) {
  const MessageBoxForm box = fatal_report_box(message);
  // No owner window: there may be none left.
  MessageBoxW(nullptr, box.text.c_str(), L"Orivane", box.style);
}

std::string fatal_report_record(std::string_view message) {
  char style[48];
  std::snprintf(style, sizeof style, "MessageBoxW style=0x%08X\n",
                static_cast<unsigned>(fatal_report_box(message).style));
  return style + std::string(message);
}

}  // namespace orivane::platform::ui
