// The page API in the real window: the studio's test page calls window.orivane's groups, and what
// it reads is checked against the path table, the update news and the X server's own account of
// the window (xwininfo, xprop), never against what the program meant to answer.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "app/bridge.h"
#include "app/messages.h"
#include "page_api/api.h"
#include "page_api/table.h"
#include "helpers/update_fixtures.h"
#include "platform/base64.h"
#include "support/e2e_harness.h"
#include "support/page_api_cases.h"
#include "support/page_probe.h"
#include "support/path_cases.h"
#include "support/x_notification_area.h"

namespace orivane::testing {
namespace {

using nlohmann::json;

json studio(ShellInstall& shell) { return shell.wait_for_page(on_studio); }

// Calls each named operation through invoke and answers {name: {"value"|"rejection": ...}}.
std::string invoke_each(const std::vector<std::string>& names) {
  return "const out = {}; for (const name of " + json(names).dump() +
         ") { try { out[name] = {value: await window.orivane.invoke(name)}; } catch (e) { "
         "out[name] = {rejection: String(e)}; } } return out;";
}

std::vector<std::string> page_api_operations() {
  std::vector<std::string> names;
  for (const auto& operation : page_api::operations()) names.emplace_back(operation.name);
  return names;
}

const std::vector<std::string> kRefusedOperations = {
    "window_create",   "window_close",        "window_destroy",  "window_hide",
    "window_minimize", "window_set_position", "window_set_size", "window_set_fullscreen",
    "window_set_title", "dialog_open",        "dialog_save",     "dialog_message",
    "url_open",        "updater_check",       "updater_install"};

TEST(PageApi, TheStudioReadsTheApplicationAndThePathTable) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  json app = run_in_page(shell, "app",
                         "return [await orivane.app.name(), await orivane.app.version(), "
                         "await orivane.app.identifier()];");
  EXPECT_EQ(app, json({"Orivane", ORIVANE_VERSION, "com.orivane.app"}));

  json cases = json::array();
  for (const auto& c : kPosixPathCases) cases.push_back({c.operation, c.arguments});
  json results = run_in_page(
      shell, "paths",
      "const out = []; for (const [op, args] of " + cases.dump() +
          ") { try { out.push(String(await orivane.path[op](...args))); } catch (e) { "
          "out.push('rejected: ' + e); } } out.push(await orivane.path.sep(), "
          "await orivane.path.delimiter()); return out;");
  ASSERT_EQ(results.size(), kPosixPathCases.size() + 2) << results.dump();
  // The program's working folder is the install's temporary folder; the table's relative
  // resolve() cases are written for the documented one.
  const std::string working_dir = shell.temp().path().string();
  for (std::size_t i = 0; i < kPosixPathCases.size(); ++i) {
    const PathCase& c = kPosixPathCases[i];
    std::string expected = c.expected;
    if (c.operation == "resolve" && expected.starts_with(kPosixWorkingDir))
      expected = working_dir + expected.substr(std::string_view(kPosixWorkingDir).size());
    EXPECT_EQ(results[i], expected) << c.operation << " " << json(c.arguments).dump();
  }
  EXPECT_EQ(results[kPosixPathCases.size()], "/");
  EXPECT_EQ(results[kPosixPathCases.size() + 1], ":");
}

// A listener hears the page's own events, and the shell's tlx-update exactly as the window event
// brings it.
TEST(PageApi, ListenersHearThePagesEventsAndTheUpdateNews) {
  TempDir keys_dir;
  MinisignKeys keys(keys_dir, "release");
  UpdateServer server;
  ASSERT_TRUE(server.ready());
  ShellInstall shell({.environment = {
                          "ORIVANE_TEST_CA_FILE=" + server.ca_file().string(),
                          "ORIVANE_TEST_UPDATE_ENDPOINT=" + server.url("/files/latest.json"),
                          "ORIVANE_TEST_UPDATE_PUBKEY=" + keys.public_key_base64(),
                      }});
  shell.start();
  studio(shell);
  json listening = run_in_page(
      shell, "listening",
      "const p = window.orivaneProbe; p.heard = []; p.once = []; p.news = []; "
      "await orivane.event.listen('story-saved', (e) => p.heard.push(e.payload)); "
      "await orivane.event.once('story-saved', (e) => p.once.push(e.payload)); "
      "const stop = await orivane.event.listen('story-saved', (e) => p.heard.push('stopped')); "
      "await stop(); "
      "await orivane.event.listen('tlx-update', (e) => p.news.push(e.payload)); return true;");
  ASSERT_EQ(listening, json(true));

  run_in_page(shell, "emitted",
              "await orivane.event.emit('story-saved', {id: 1, title: 'قصة'}); "
              "await orivane.event.emit('story-saved', {id: 2}); "
              "await orivane.event.emit('nobody-listens', 3); return true;");
  json page = shell.wait_for_page([](const json& p) { return member(probe(p), "heard").size() >= 2; });
  EXPECT_EQ(probe(page)["heard"], json::parse(R"([{"id":1,"title":"قصة"},{"id":2}])"));
  EXPECT_EQ(probe(page)["once"], json::parse(R"([{"id":1,"title":"قصة"}])"));

  // The release appears only now, so that whichever check finds it, the listener is there.
  const auto installer = server.put("installer", "#!/bin/sh\nexit 0\n");
  const std::string signature = keys.sign(installer, "timestamp:1\tversion:0.3.0");
  server.put("latest.json",
             json{{"version", "0.3.0"},
                  {"platforms",
                   {{"linux-x86_64",
                     {{"url", server.url("/files/installer")},
                      {"signature", platform::encode_base64(signature)}}}}}}
                 .dump());
  shell.drive("window.orivane.invoke('check_for_update').catch(() => {})");
  page = shell.wait_for_page([](const json& p) {
    return member(probe(p), "news").size() >= 2 && member(probe(p), "events").size() >= 2;
  });
  const json expected = json::parse(R"([{"ready":false,"version":"0.3.0"},
                                        {"ready":true,"version":"0.3.0"}])");
  EXPECT_EQ(probe(page)["news"], expected);
  EXPECT_EQ(probe(page)["events"], expected);  // the window event, as it always was
}

// --- the walk of the whole table, in one window ---

// An id no page of the walk reaches: the walk makes a handful of resources.
constexpr std::uint64_t kUnknownResource = 999'999;

// What a call valid by its operation's schema may be refused with: anything but the refusal of
// an argument, of the permission, of a missing command or of the call's length.
bool refused_for_its_arguments(const json& answer, const std::string& operation) {
  if (!answer.is_string()) return false;
  const std::string text = answer.get<std::string>();
  return text.starts_with("command ") ||
         text == app::oversized_arguments_message(operation, app::kMaxCallArgumentsBytes);
}

// Every operation of the table, called from the studio through invoke with the calls its schema
// makes (support/page_api_cases.h): a valid call is not refused for its arguments, each breaking
// call gets exactly its refusal. Every operation has its member under window.orivane; an
// event's payload is bounded in UTF-8 bytes, not in the escaped text that delivers it; and a
// frame of another origin is refused every operation. One window does it all.
TEST(PageApiWalk, EveryOperationAnswersTheCallsOfItsSchemaExactly) {
  ShellInstall shell;
  XNotificationArea area(shell);  // so that the walk holds a tray icon
  shell.start();
  studio(shell);

  json missing = run_in_page(shell, "members",
                             "return " + [] {
                               json rows = json::array();
                               for (const auto& operation : page_api::operations())
                                 rows.push_back({operation.group, operation.member});
                               return rows.dump();
                             }() + ".filter(([g, m]) => typeof (orivane[g] || {})[m] !== 'function')"
                                   ".map(([g, m]) => g + '.' + m);");
  EXPECT_EQ(missing, json::array()) << "members missing under window.orivane";

  // One resource of each kind for the rows that name one, made through the page's own members.
  const json made = run_in_page(
      shell, "made",
      "const image = await orivane.image.fromRgba(new Uint8Array(4), 1, 1); "
      "const menu = await orivane.menu.new([{id: 'walk', text: 'Walk'}]); "
      "const tray = await orivane.tray.new({image, tooltip: 'walk', menu}); "
      "return {image, menu, 'tray icon': tray};");
  ASSERT_TRUE(made.is_object() && !made.contains("rejection")) << made.dump();
  WalkResources resources;
  resources.unknown = kUnknownResource;
  for (const auto& [kind, id] : made.items()) resources.live[kind] = id.get<std::uint64_t>();

  // No row today does what the test could not undo (closing the window, quitting the program);
  // one that did would be named here and walked with breaking calls only.
  const std::set<std::string> breaking_only = {};
  const std::vector<PageApiCase> cases = page_api_cases(page_api::operations(), resources, breaking_only);
  json calls = json::array();
  for (const auto& c : cases) calls.push_back({c.operation, c.args});
  const json answers = run_in_page(
      shell, "walk",
      "const out = []; for (const [name, args] of " + calls.dump() +
          ") { try { await orivane.invoke(name, args); out.push(null); } catch (e) { "
          "out.push(String(e)); } } return out;");
  ASSERT_TRUE(answers.is_array() && answers.size() == cases.size()) << answers.dump().substr(0, 400);
  std::set<std::string> walked;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const PageApiCase& c = cases[i];
    walked.insert(c.operation);
    if (c.refusal)
      EXPECT_EQ(answers[i], json(*c.refusal)) << c.operation << " (" << c.what << ")";
    else
      EXPECT_FALSE(refused_for_its_arguments(answers[i], c.operation))
          << c.operation << " (" << c.what << "): " << answers[i].dump();
  }
  EXPECT_EQ(walked.size(), page_api::operations().size());
  // A refused call made nothing: the window holds the walk's own menu and tray icon and those
  // that valid calls made, no more.
  int menus = 1, trays = 1;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    menus += cases[i].operation == "menu_new" && answers[i].is_null();
    trays += cases[i].operation == "tray_new" && answers[i].is_null();
  }
  shell.wait_for_page([&](const json& p) {
    return member(p, "native_menus") == menus && member(p, "native_tray_icons") == trays;
  });

  // 20,000 Arabic letters are 40,000 bytes of UTF-8 (120,000 characters once escaped for the
  // delivery): the payload passes, whole. Past 64 KiB of UTF-8 the call itself is too long.
  const json payload = run_in_page(
      shell, "payload",
      "const text = 'ع'.repeat(20000); let heard = null; "
      "await orivane.event.listen('walk-payload', (e) => { heard = e.payload; }); "
      "const sent = await orivane.event.emit('walk-payload', {text}); "
      "for (let turn = 0; turn < 500 && heard === null; ++turn) "
      "await new Promise((r) => setTimeout(r, 20)); "
      "let over = 'accepted'; try { await orivane.event.emit('walk-payload', "
      "{text: 'ع'.repeat(32800)}); } catch (e) { over = String(e); } "
      "return {sent, whole: heard !== null && heard.text === text, over};");
  EXPECT_EQ(payload, json({{"sent", nullptr},
                           {"whole", true},
                           {"over", app::oversized_arguments_message(
                                        "event_emit", app::kMaxCallArgumentsBytes)}}));

  // A frame of another origin inside the studio: every operation is refused.
  json names = json::array();
  for (const auto& operation : page_api::operations()) names.push_back(operation.name);
  shell.drive("addFrame('http://localhost:' + location.port + '/frame.html#calls=' + "
              "encodeURIComponent(" + json(names.dump()).dump() + "))");
  const json frame = shell.wait_for_page([](const json& p) {
    return member(probe(p), "frame").is_object();
  })["probe"]["frame"];
  for (const auto& operation : page_api::operations()) {
    const std::string name(operation.name);
    EXPECT_EQ(member(frame, name.c_str()), json({{"rejection", "command " + name + " not allowed"}}))
        << name;
  }
}

// Another port of 127.0.0.1 (the fake backend's second listener) and the same studio under
// localhost stay in the window, and may call nothing of the page API either.
class PageApiElsewhere : public ::testing::TestWithParam<const char*> {};

TEST_P(PageApiElsewhere, EveryOperationIsNotAllowed) {
  ShellInstall shell;
  shell.start();
  const std::string studio_host = text(probe(studio(shell)), "host");
  shell.drive(GetParam());
  shell.wait_for_page([&](const json& p) {
    const std::string host = text(probe(p), "host");
    return !host.empty() && host != studio_host;
  });
  std::vector<std::string> names = page_api_operations();
  names.insert(names.end(), kRefusedOperations.begin(), kRefusedOperations.end());
  json results = run_in_page(shell, "elsewhere", invoke_each(names));
  for (const auto& name : names)
    EXPECT_EQ(results[name], json({{"rejection", "command " + name + " not allowed"}})) << name;
  // The wrappers take the same road.
  EXPECT_EQ(run_in_page(shell, "wrapped", "return await orivane.app.version();"),
            json({{"rejection", "command app_version not allowed"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageApiElsewhere,
    ::testing::Values(
        "location.href = '/second-port?to=' + encodeURIComponent('/studio.html' + location.search)",
        "location.replace('http://localhost:' + location.port + '/studio.html' + location.search)"),
    [](const auto& info) { return info.index == 0 ? "AnotherPort" : "Localhost"; });

// --- the window, as the X server sees it ---

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The client window's place on the root window and its size (xwininfo's "Absolute upper-left").
XGeometry x_geometry(const ShellInstall& shell, const std::string& window) {
  std::istringstream lines(shell.run_on_display({"xwininfo", "-id", window}));
  XGeometry g;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    const int value = std::atoi(line.c_str() + colon + 1);
    if (name == "Absolute upper-left X") g.x = value;
    if (name == "Absolute upper-left Y") g.y = value;
    if (name == "Width") g.width = value;
    if (name == "Height") g.height = value;
  }
  return g;
}

// What the window manager says it drew around the window: left, right, top, bottom.
std::vector<int> frame_extents(const ShellInstall& shell, const std::string& window) {
  const std::string text = shell.run_on_display({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
  std::vector<int> extents;
  const auto equals = text.find('=');
  if (equals == std::string::npos) return extents;
  std::istringstream numbers(text.substr(equals + 1));
  for (std::string number; std::getline(numbers, number, ',');) extents.push_back(std::stoi(number));
  return extents;
}

bool x_maximised(const ShellInstall& shell, const std::string& window) {
  const std::string state = shell.run_on_display({"xprop", "-id", window, "_NET_WM_STATE"});
  return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// Waits until the X server reports the window maximised or not, and its geometry has stopped
// changing.
XGeometry settle(const ShellInstall& shell, const std::string& window, bool maximised) {
  XGeometry last{-1, -1, -1, -1};
  for (int turn = 0; turn < 200; ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const XGeometry now = x_geometry(shell, window);
    if (x_maximised(shell, window) == maximised && now.x == last.x && now.y == last.y &&
        now.width == last.width && now.height == last.height)
      return now;
    last = now;
  }
  ADD_FAILURE() << "the window did not settle " << (maximised ? "maximised" : "restored");
  return last;
}

constexpr char kReadWindow[] =
    "const w = orivane.window; return {inner: await w.innerSize(), innerAt: await "
    "w.innerPosition(), outer: await w.outerSize(), outerAt: await w.outerPosition(), scale: "
    "await w.scaleFactor(), current: await w.currentMonitor(), primary: await "
    "w.primaryMonitor(), monitors: await w.availableMonitors(), maximized: await "
    "w.isMaximized(), minimized: await w.isMinimized(), fullscreen: await w.isFullscreen(), "
    "focused: await w.isFocused(), visible: await w.isVisible(), decorated: await "
    "w.isDecorated(), resizable: await w.isResizable(), title: await w.title(), theme: await "
    "w.theme()};";

// The page's reading against the X server's: the page's area is the client window, the outer
// rectangle that area with the window manager's frame around it.
void expect_reading_matches_x(const json& r, const XGeometry& x, const std::vector<int>& frame,
                              bool maximised) {
  SCOPED_TRACE(r.dump());
  EXPECT_EQ(r["inner"], json({{"width", x.width}, {"height", x.height}, {"scaleFactor", 1.0}}));
  EXPECT_EQ(r["innerAt"], json({{"x", x.x}, {"y", x.y}, {"scaleFactor", 1.0}}));
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(r["outer"], json({{"width", x.width + frame[0] + frame[1]},
                              {"height", x.height + frame[2] + frame[3]},
                              {"scaleFactor", 1.0}}));
  EXPECT_EQ(r["outerAt"], json({{"x", x.x - frame[0]}, {"y", x.y - frame[2]}, {"scaleFactor", 1.0}}));
  EXPECT_EQ(r["scale"], json(1.0));
  EXPECT_EQ(r["maximized"], json(maximised));
  EXPECT_EQ(r["minimized"], json(false));
  EXPECT_EQ(r["fullscreen"], json(false));
  EXPECT_EQ(r["visible"], json(true));
  EXPECT_EQ(r["decorated"], json(true));
  EXPECT_EQ(r["resizable"], json(true));
  EXPECT_EQ(r["title"], json("Orivane"));
  EXPECT_TRUE(r["theme"] == json("light") || r["theme"] == json("dark"));
}

TEST(PageApi, WindowReadsMatchTheXServerAndTheMaximiseToggleWorks) {
  ShellInstall shell({.window_manager = true});
  const pid_t pid = shell.start();
  studio(shell);
  const std::string window = shell.window_of(pid);
  ASSERT_FALSE(window.empty());

  // The window opens maximised, as its definition says.
  XGeometry x = settle(shell, window, true);
  json r = run_in_page(shell, "maximised", kReadWindow);
  expect_reading_matches_x(r, x, frame_extents(shell, window), true);
  // The test display is one 1600 x 1000 screen.
  const json screen = {{"width", 1600}, {"height", 1000}};
  ASSERT_EQ(r["monitors"].size(), 1u) << r.dump();
  EXPECT_EQ(r["monitors"][0]["size"], screen);
  EXPECT_EQ(r["monitors"][0]["position"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(r["current"], r["monitors"][0]);
  EXPECT_EQ(r["primary"], r["monitors"][0]);

  // The toggle restores it, and the user then resizes it.
  EXPECT_EQ(run_in_page(shell, "restored", "return await orivane.window.toggleMaximize();"),
            json(nullptr));
  settle(shell, window, false);
  shell.run_on_display({"xdotool", "windowsize", window, "1200", "760"});
  x = settle(shell, window, false);
  EXPECT_EQ(x.width, 1200);
  EXPECT_EQ(x.height, 760);
  r = run_in_page(shell, "resized", kReadWindow);
  expect_reading_matches_x(r, x, frame_extents(shell, window), false);

  // And the toggle maximises it again.
  run_in_page(shell, "maximised-again", "return await orivane.window.toggleMaximize();");
  x = settle(shell, window, true);
  r = run_in_page(shell, "maximised-read", kReadWindow);
  expect_reading_matches_x(r, x, frame_extents(shell, window), true);
}

// What would close, hide, move or retitle the window, open a dialog or a URL, or run the updater
// is refused like a denied command and changes nothing: the window stays, its page answers.
TEST(PageApi, CloseLikeOperationsAreRefusedAndTheWindowStays) {
  ShellInstall shell;
  const pid_t pid = shell.start();
  studio(shell);
  json results = run_in_page(shell, "refused", invoke_each(kRefusedOperations));
  for (const auto& name : kRefusedOperations)
    EXPECT_EQ(results[name], json({{"rejection", "command " + name + " not allowed"}})) << name;
  // The developer tools are not in this build.
  EXPECT_EQ(run_in_page(shell, "devtools", "return await orivane.window.toggleDevtools();"),
            json({{"rejection", "developer tools are not available in this build"}}));

  EXPECT_EQ(run_in_page(shell, "title", "return await orivane.window.title();"), json("Orivane"));
  EXPECT_EQ(run_in_page(shell, "visible", "return await orivane.window.isVisible();"), json(true));
  EXPECT_FALSE(shell.window_of(pid).empty());
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{});
  EXPECT_EQ(shell.backend_record().size(), 1u);  // the backend was neither stopped nor restarted
}

}  // namespace
}  // namespace orivane::testing
