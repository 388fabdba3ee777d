// The report of a fatal stop, for the user. The caller has written it to standard error already,
// which a Windows GUI program does not have: there the user would see nothing at all.
#pragma once

#include <string_view>

namespace orivane::platform::ui {

// Shows `message` and returns once the user has dismissed it (Windows: a message box). On Linux
// the program is started from a desktop or a terminal that keeps standard error, and nothing more
// is shown. Thread: main.
void show_fatal_report(std::string_view message);

}  // namespace orivane::platform::ui
