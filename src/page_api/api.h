// The page API: the operations the window's pages may call besides the six commands. Each is a
// row of page_api/table.h, which declares it once; register_page_api makes the dispatcher's rows
// from the table, each checking what the row needs and reading the arguments against the row's
// schema before its handler runs. The page reaches them through window.orivane
// (page_api/script.h); the permission model grants each by its allow-/deny- entries, which the
// application description makes from the same rows. docs/page-api.md describes each for the
// studio's developers.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "page_api/dispatcher.h"
#include "page_api/table.h"
#include "platform/ui/window_readings.h"

namespace orivane::page_api {

// Adds every operation of the table to the dispatcher, with its handler. Thread: main, before the
// first dispatch.
void register_page_api(Dispatcher& dispatcher, PageApiContext context);

// Runs one call of `operation` as the dispatcher does: the row's needs, then its arguments, then
// its handler. Thread: main.
CommandResult run_operation(const Operation& operation, const PageApiContext& context,
                            const nlohmann::json& args);

// The answer to a window or webview read, `operation` being the operation's name
// ("window_inner_size", "webview_position", ...): sizes and positions in physical pixels with
// "scaleFactor" beside them, monitors as {"name","size","position","scaleFactor"}. Null for a
// name that is no read. Thread: any.
nlohmann::json window_reading_json(const platform::ui::WindowReadings& readings,
                                   std::string_view operation);

}  // namespace orivane::page_api
