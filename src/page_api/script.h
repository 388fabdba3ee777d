// The page's half of the page API: window.orivane.app, .event, .path and .window, written once
// for both hosts over the bridge's invoke (app/bridge.h). Each member calls one operation of the
// command table (page_api/api.h) and answers a promise. Events come back through one entry point,
// window.__orivaneEvent(name, payload, ids) (page_api/events.h), which calls the handlers the page
// registered under those listener ids.
#pragma once

#include <string>

namespace orivane::page_api {

// A JavaScript function expression of the bridge's invoke(name, args) that answers the object
// whose members join invoke on window.orivane: {app, event, path, window}, each frozen. It also
// defines the event entry point on the document's window. Thread: any.
std::string page_api_script();

}  // namespace orivane::page_api
