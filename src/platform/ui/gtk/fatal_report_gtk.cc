/*
 * Shows nothing on GTK; a report's record is its message, unchanged.
 */
#include "platform/ui/fatal_report.h"

namespace orivane::platform::ui {

void show_fatal_report(std::string_view) {}

std::string fatal_report_record(std::string_view message) { return std::string(message); }

}  // namespace orivane::platform::ui
