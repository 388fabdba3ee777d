// The report of a fatal stop, for the user. The caller has written it to standard error already,
// which a Windows GUI program does not have: there the user would see nothing at all.
#pragma once

#include <string>
#include <string_view>

namespace orivane::platform::ui {

// Shows `message` and returns once the user has dismissed it (Windows: a message box, laid out
// right to left when the message starts in Arabic). On Linux the program is started from a
// desktop or a terminal that keeps standard error, and nothing more is shown. Thread: main.
void show_fatal_report(std::string_view message);

// What show_fatal_report hands the system for `message`, written out for the test build, which
// records it instead of waiting for a click: on Windows a line "MessageBoxW style=0x…" with the
// box's style flags, then the text. Thread: any.
std::string fatal_report_record(std::string_view message);

}  // namespace orivane::platform::ui
