#include "platform/ui/native_tray_icon.h"

namespace orivane::platform::ui {

std::unique_ptr<NativeTrayIcon> make_tray_icon(const RgbaImage&, const std::string&,
                                               TrayIconHandlers) {
  return nullptr;
}

}  // namespace orivane::platform::ui
