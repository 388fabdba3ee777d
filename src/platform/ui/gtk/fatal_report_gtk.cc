#include "platform/ui/fatal_report.h"

namespace orivane::platform::ui {

void show_fatal_report(std::string_view) {}

}  // namespace orivane::platform::ui
