// The page API as one table: a row per operation declares its name, where the page finds it
// (window.orivane.<group>.<member>), its arguments' schema, whether it runs on a worker, the
// capability that grants it, a one-line description and its handler. Everything else comes from
// the rows: the dispatcher's rows and the argument checks (page_api/api.h), the allow-/deny-
// permission entries and the capability's grants (app/app_description.cc), the page's script
// (page_api/script.h) and the operation index of docs/page-api.md (checked by a test).
//
// Adding an operation is adding a row to its group's table (api.cc, images.cc, menus.cc,
// trays.cc) with its handler, and a test.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "page_api/arguments.h"
#include "page_api/dispatcher.h"
#include "page_api/events.h"
#include "page_api/resources.h"
#include "page_api/window.h"

namespace orivane::page_api {

// What the operations reach of the shell.
struct PageApiContext {
  // The application's product name, version and identifier, as app_name etc. answer them.
  std::string app_name;
  std::string app_version;
  std::string app_identifier;
  PageEvents* events = nullptr;
  // The window "main" while it exists, else null. Thread: main.
  std::function<PageWindow*()> window;
  // The folder resolve() starts from: the program's working folder, absolute.
  std::string working_dir;
  // Whether this build was configured with developer tools; without them the developer-tools
  // toggle is refused with a text saying so.
  bool developer_tools = false;
  // The native objects the page made; null where no window can hold any (the operations that
  // need them then answer that the window is not available).
  PageResources* resources = nullptr;
};

// One call as its handler sees it: the checked arguments, and what the row said it needs
// (the window, the resource table) already found.
struct Call {
  const Arguments& args;
  const PageApiContext& page;
  PageWindow* window;         // set when the row needs the window
  PageResources* resources;   // set when the row needs the resource table
};

using OperationHandler = std::function<CommandResult(const Call&)>;

// What must be there before the handler runs; the call is refused with kNoWindowMessage
// otherwise, and, for kNewResource, with the resource table's "too many" text when the page
// already holds all it may (before anything is made or decoded).
enum class Needs { kNothing, kWindow, kResources, kNewResource };

// How the page's function hands its arguments to the operation. kPositional: its parameters are
// the schema's members in order. A row with `options_from` = n takes the first n members as
// parameters and the rest from one last object parameter. kListen, kListenOnce and kUnlisten
// are the event listeners, whose handlers stay in the page.
enum class ScriptForm { kPositional, kListen, kListenOnce, kUnlisten };

struct Operation {
  std::string_view name;         // the command's name, "tray_set_tooltip"
  std::string_view group;        // window.orivane.<group>
  std::string_view member;       // window.orivane.<group>.<member>
  std::vector<ArgumentRule> arguments;
  std::string_view description;  // one line, for docs/page-api.md
  OperationHandler handler;
  Needs needs = Needs::kNothing;
  bool async = false;
  std::string_view capability = "default";
  ScriptForm form = ScriptForm::kPositional;
  std::size_t options_from = std::size_t(-1);
  bool answers_bytes = false;    // the answer is Base64 text the page's function decodes
};

// Every operation of the page API, in the order the page's groups and the index list them.
// Thread: any.
std::span<const Operation> operations();
const Operation* find_operation(std::string_view name);

// The group tables the rows come from.
std::vector<Operation> core_operations();   // app, event, path, window, webview (api.cc)
std::vector<Operation> image_operations();  // resource, image (images.cc)
std::vector<Operation> menu_operations();   // menus.cc
std::vector<Operation> tray_operations();   // trays.cc

// The permission identifiers of an operation or command: "allow-" or "deny-" and the name with
// each underscore turned into a hyphen. Thread: any.
std::string permission_identifier(std::string_view name, bool allow);

// The operation index of docs/page-api.md, as Markdown, made from the table. Thread: any.
std::string operation_index_markdown();

}  // namespace orivane::page_api
