// A window at the page API's seam for unit tests: menus and tray icons come from the test's own
// factories, and every operation of the table is registered against it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "page_api/api.h"

namespace orivane::testing {

class TestPageWindow final : public page_api::PageWindow {
 public:
  using MenuFactory = std::function<std::unique_ptr<platform::ui::NativeMenu>(
      platform::ui::MenuChoiceHandler)>;
  using TrayFactory = std::function<std::unique_ptr<platform::ui::NativeTrayIcon>(
      const platform::RgbaImage&, const std::string&, platform::ui::TrayIconHandlers)>;

  std::unique_ptr<platform::ui::NativeMenu> make_menu(
      platform::ui::MenuChoiceHandler on_choice) override {
    return menus ? menus(std::move(on_choice)) : nullptr;
  }
  std::unique_ptr<platform::ui::NativeTrayIcon> make_tray_icon(
      const platform::RgbaImage& image, const std::string& tooltip,
      platform::ui::TrayIconHandlers handlers) override {
    return trays ? trays(image, tooltip, std::move(handlers)) : nullptr;
  }

  MenuFactory menus;
  TrayFactory trays;
};

// Registers the whole table on `dispatcher`, over `window`, `resources` and `events`.
inline void register_test_page_api(page_api::Dispatcher& dispatcher, TestPageWindow& window,
                                   page_api::PageResources* resources,
                                   page_api::PageEvents* events) {
  page_api::register_page_api(
      dispatcher, page_api::PageApiContext{"Orivane", "0.0.0", "com.orivane.app", events,
                                           [&window]() -> page_api::PageWindow* { return &window; },
                                           "/", false, resources});
}

}  // namespace orivane::testing
