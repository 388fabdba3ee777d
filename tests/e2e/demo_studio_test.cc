// The demo studio (demo/ui/studio.html, served by the demo backend that scripts/run starts) in the
// real window: each of its panels is driven once, as a user would (its buttons, the window
// manager, the menus and the tray icon clicked with xdotool), and each shows the page API's
// answers, refusals included. The screen is kept as a PNG under the build tree's
// Testing/screenshots/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_harness.h"
#include "support/page_probe.h"
#include "support/screenshots.h"
#include "support/x_notification_area.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The studio as the page shows it: the text of its elements, read by id.
class Studio {
 public:
  explicit Studio(ShellInstall& shell) : shell_(shell) {}

  // The text (and, for an output, the class) of each element named.
  json read(const std::vector<std::string>& ids) {
    const std::string key = "read-" + std::to_string(turn_++);
    return run_in_page(shell_, key,
                       "const out = {}; for (const id of " + json(ids).dump() +
                           ") { const e = document.getElementById(id);"
                           " out[id] = e ? e.textContent : null;"
                           " if (e && e.className) out[id + '.class'] = e.className; }"
                           " return out;");
  }

  // The texts once `ready` holds for them; fails the test when it never does.
  json wait_for(const std::vector<std::string>& ids, const std::function<bool(const json&)>& ready,
                const char* what) {
    const auto deadline = Clock::now() + kE2eDeadline;
    json seen = read(ids);
    while (!ready(seen) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen = read(ids);
    }
    EXPECT_TRUE(ready(seen)) << what << ": " << seen.dump();
    return seen;
  }

  // The text of `id` once it holds `expected`.
  json wait_for_text(const std::string& id, const std::string& expected) {
    return wait_for({id}, [&](const json& t) { return t[id] == expected; }, id.c_str());
  }

  // The text of `id` once it contains `part`.
  std::string wait_for_part(const std::string& id, const std::string& part) {
    const json seen = wait_for(
        {id},
        [&](const json& t) {
          return t[id].is_string() && t[id].get<std::string>().find(part) != std::string::npos;
        },
        id.c_str());
    return seen[id].is_string() ? seen[id].get<std::string>() : "";
  }

  void click(const std::string& id) {
    shell_.drive("document.getElementById(" + json(id).dump() + ").click()");
  }

  void type(const std::string& id, const std::string& text) {
    shell_.drive("(() => { const e = document.getElementById(" + json(id).dump() +
                 "); e.value = " + json(text).dump() +
                 "; e.dispatchEvent(new Event('input')); })()");
  }

 private:
  ShellInstall& shell_;
  int turn_ = 0;
};

// The demo backend and studio in place of the harness's test ones.
ShellSetup demo_setup() { return {.install_backend = false, .window_manager = true}; }

void install_demo(const ShellInstall& shell) {
  const fs::path source = ORIVANE_SOURCE_DIR;
  const fs::path install = shell.temp().path() / "install";
  fs::create_directories(install / "backend");
  fs::copy_file(source / "demo/backend/run_server", install / "backend/run_server");
  fs::permissions(install / "backend/run_server", fs::perms::owner_all);
  fs::remove_all(install / "ui");
  fs::copy(source / "demo/ui", install / "ui", fs::copy_options::recursive);
}

TEST(DemoStudio, EachPanelShowsThePageApiAtWork) {
  ShellInstall shell(demo_setup());
  install_demo(shell);
  XNotificationArea area(shell);
  const pid_t pid = shell.start();
  // The demo studio has no probe of its own: the test gives it one once it is shown.
  shell.wait_for_page([](const json& p) {
    return text(p, "url").starts_with("http://127.0.0.1:") &&
           text(p, "url").find("/studio.html?v=") != std::string::npos;
  });
  shell.drive("window.orivaneProbe = {loaded: true}");
  shell.wait_for_page(on_studio);
  const std::string window = shell.window_of(pid);
  Studio studio(shell);

  // App: the name, version and identifier.
  studio.wait_for(
      {"app-name", "app-version", "app-identifier"},
      [](const json& t) {
        return t["app-name"] == "\"Orivane\"" && t["app-version"] == "\"" ORIVANE_VERSION "\"" &&
               t["app-identifier"] == "\"com.orivane.app\"";
      },
      "the app panel");

  // Window: maximised at the start; the toggle restores it, the readings follow, and they follow
  // a resize and a move made through the window manager (a move by polling: no event tells it).
  studio.wait_for_text("win-isMaximized", "true");
  studio.click("win-toggle-maximize");
  studio.wait_for_text("win-toggle-maximize-result", "null");
  studio.wait_for_text("win-isMaximized", "false");
  shell.run_on_display({"xdotool", "windowsize", "--sync", window, "1180", "760"});
  studio.wait_for_text("win-innerSize", "1180 × 760 @1");
  shell.run_on_display({"xdotool", "windowmove", "--sync", window, "60", "70"});
  const json moved = studio.wait_for(
      {"win-outerPosition", "window-read-at"},
      [&](const json& t) { return t["win-outerPosition"] == "60, 70 @1"; }, "the move");
  // No event tells a move: the reading comes from the poll, or from a resize event the window
  // manager's move brought with it.
  EXPECT_FALSE(moved["window-read-at"].get<std::string>().empty()) << moved.dump();
  const json readings = studio.read({"win-isVisible", "win-isDecorated", "win-isResizable",
                                     "win-title", "win-theme", "win-currentMonitor"});
  EXPECT_EQ(readings["win-isVisible"], "true");
  EXPECT_EQ(readings["win-isDecorated"], "true");
  EXPECT_EQ(readings["win-isResizable"], "true");
  EXPECT_EQ(readings["win-title"], "Orivane");
  EXPECT_TRUE(readings["win-theme"] == "light" || readings["win-theme"] == "dark");
  EXPECT_NE(readings["win-currentMonitor"].get<std::string>().find("1600×1000"),
            std::string::npos)
      << readings.dump();
  // The inspector is not in this build: its refusal is shown as the page received it, as is the
  // refusal of an operation no page is granted.
  studio.click("win-toggle-devtools");
  studio.wait_for_text("win-toggle-devtools-result",
                       "developer tools are not available in this build");
  studio.click("win-refuse");
  studio.wait_for_text("win-refuse-result", "command window_close not allowed");

  // Paths: the running system's rules, said as such, answering the input field as it changes.
  studio.wait_for_text("path-system", "POSIX (Linux)");
  EXPECT_NE(studio.read({"path-rules"})["path-rules"].get<std::string>().find("Windows"),
            std::string::npos);
  json paths = studio.wait_for(
      {"path-normalize", "path-dirname", "path-basename", "path-extname", "path-is-absolute",
       "path-join", "path-resolve", "path-sep", "path-delimiter"},
      [](const json& t) { return t["path-normalize"] == "\"/home/layla/stories/chapter-1.md\""; },
      "the path panel");
  EXPECT_EQ(paths["path-dirname"], "\"/home/layla/قصص/../stories/.\"");
  EXPECT_EQ(paths["path-basename"], "\"chapter-1.md\"");
  EXPECT_EQ(paths["path-extname"], "\".md\"");
  EXPECT_EQ(paths["path-is-absolute"], "true");
  EXPECT_EQ(paths["path-join"], "\"/home/layla/stories/chapter-1.md/notes/draft.txt\"");
  EXPECT_EQ(paths["path-resolve"], "\"/home/layla/stories/chapter-1.md/notes/draft.txt\"");
  EXPECT_EQ(paths["path-sep"], "\"/\"");
  EXPECT_EQ(paths["path-delimiter"], "\":\"");
  studio.type("path-input", "stories//draft.old.txt");
  studio.wait_for_text("path-normalize", "\"stories/draft.old.txt\"");
  EXPECT_EQ(studio.read({"path-is-absolute"})["path-is-absolute"], "false");
  studio.type("path-input", "/home/layla/stories//draft.old.txt");
  studio.wait_for_text("path-is-absolute", "true");
  studio.type("path-input", "/home/layla/قصص/../stories/./chapter-1.md");
  studio.click("path-refuse");
  studio.wait_for_text("path-refuse-result", "command path_join: invalid argument paths");

  // Events: a listener and a one-time listener hear the page's own event; the second emit
  // reaches only the first. A name outside the rules is refused.
  studio.click("event-listen");
  studio.click("event-once");
  studio.wait_for_text("event-listeners", "2");
  studio.click("event-emit");
  studio.wait_for_text("event-listeners", "1");
  studio.click("event-emit");
  studio.wait_for_part("event-log", "emit(\"story-saved\"");
  const std::string payload = "story-saved {\"id\":42,\"title\":\"الفصل الأول\"}";
  studio.wait_for(
      {"event-log"},
      [&](const json& t) {
        const std::string log = t["event-log"];
        std::size_t listens = 0;
        for (auto at = log.find("listen #"); at != std::string::npos;
             at = log.find("listen #", at + 1))
          ++listens;
        return listens == 2 && log.find("once #") != std::string::npos &&
               log.find(payload) != std::string::npos;
      },
      "the listeners' deliveries");
  studio.click("event-refuse");
  const json refused_event = studio.wait_for(
      {"event-refuse-result"}, [](const json& t) { return t["event-refuse-result"] != ""; },
      "the bad name's refusal");
  EXPECT_EQ(refused_event["event-refuse-result.class"], "bad");

  // Image: the canvas made into an image, whose size and pixels come back the same.
  studio.click("image-make");
  const json image = studio.wait_for(
      {"image-id", "image-size", "image-same"},
      [](const json& t) { return t["image-same"] != ""; }, "the image panel");
  EXPECT_EQ(image["image-size"], "{\"height\":72,\"width\":120}");
  EXPECT_EQ(image["image-same"], "true");
  studio.click("image-refuse");
  studio.wait_for_text("image-refuse-result",
                       "image_from_rgba: 1x1 pixels take 4 bytes of RGBA, not 3");

  // Menus: the menu bar, an item chosen in it with the mouse; a context menu opened with the
  // right button over its zone and an item chosen with the keyboard; both in the log.
  const int page_height_before_bar = run_in_page(shell, "before-bar", "return innerHeight;");
  studio.click("menu-bar");
  studio.wait_for_text("menu-bar-result", "null");
  shell.wait_for_page([](const json& p) { return member(p, "native_menus") == 1; });
  int bar = 0;
  for (int turn = 0; turn < 100 && bar <= 10; ++turn) {
    bar = page_height_before_bar - run_in_page(shell, "bar-" + std::to_string(turn),
                                               "return innerHeight;")
                                       .get<int>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(bar, 10) << "no menu bar above the page";
  shell.run_on_display(
      {"xdotool", "mousemove", "--window", window, "20", std::to_string(bar / 2), "click", "1"});
  // Story's items, the separator not counted.
  shell.wait_for_page([](const json& p) { return member(p, "open_menu_items").size() == 3; });
  shell.run_on_display({"xdotool", "mousemove", "--window", window, "40",
                        std::to_string(bar + 14), "click", "1"});
  studio.wait_for_part("menu-log", "menu bar → new");

  // The zone is scrolled into view first: a click outside the window would reach the desktop.
  const json zone = run_in_page(shell, "zone",
                                "const e = document.getElementById('menu-zone');"
                                "e.scrollIntoView({block: 'center'});"
                                "await new Promise((r) => requestAnimationFrame(r));"
                                "const r = e.getBoundingClientRect();"
                                "return {x: Math.round(r.left + r.width / 2),"
                                " y: Math.round(r.top + r.height / 2),"
                                " inside: r.top >= 0 && r.bottom <= innerHeight};");
  ASSERT_EQ(zone["inside"], true) << zone.dump();
  shell.run_on_display({"xdotool", "mousemove", "--window", window,
                        std::to_string(zone["x"].get<int>()),
                        std::to_string(bar + zone["y"].get<int>()), "click", "3"});
  shell.wait_for_page([](const json& p) { return member(p, "open_menu_items").size() == 3; });
  shell.run_on_display({"xdotool", "key", "Down", "Return"});
  studio.wait_for_part("menu-log", "context menu → copy");
  studio.click("menu-refuse");
  studio.wait_for_text("menu-refuse-result", "menu item id \"save\" is used twice in the menu");

  // Tray: the icon docks in the notification area; a click and a choice in its menu (right
  // button, then the keyboard) reach the page's log.
  studio.click("tray-make");
  studio.wait_for_part("tray-log", "tray.new → ");
  std::string icon;
  for (int turn = 0; turn < 200 && icon.empty(); ++turn) {
    icon = area.icon_window();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(icon.empty()) << "the icon did not dock in the notification area";
  // The icon takes clicks once GTK has shown it in the area, on the program's time: click again
  // (on the icon docked last) until the page shows the click.
  const auto click_icon_until = [&](const char* button, const std::function<bool()>& done) {
    for (int turn = 0; turn < 40 && !done(); ++turn) {
      shell.run_on_display(
          {"xdotool", "mousemove", "--window", area.icon_window(), "12", "12", "click", button});
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  };
  click_icon_until("1", [&] {
    return studio.read({"tray-log"})["tray-log"].get<std::string>().find("tray-icon-click") !=
           std::string::npos;
  });
  studio.wait_for_part("tray-log", "tray-icon-click ← ");
  click_icon_until("3", [&] {
    const json page = json::parse(read_text(shell.temp().path() / "probe.json"), nullptr, false);
    return !page.is_discarded() && member(page, "open_menu_items").size() == 2;
  });
  shell.run_on_display({"xdotool", "key", "Down", "Return"});
  studio.wait_for_part("tray-log", "menu-item ← open");
  studio.type("tray-tooltip", "Orivane · قصتان مفتوحتان");
  studio.click("tray-set-tooltip");
  studio.wait_for_part("tray-log", "setTooltip(\"Orivane · قصتان مفتوحتان\")");
  studio.click("tray-refuse");
  const json refused_tray = studio.wait_for(
      {"tray-refuse-result"}, [](const json& t) { return t["tray-refuse-result"] != ""; },
      "the refusal of an icon without an image");
  EXPECT_EQ(refused_tray["tray-refuse-result.class"], "bad");

  // Update news and the download's progress, as the shell's window event. (Only the shell sends
  // them: the page's own emit of the name is refused, so the demo's listen route is not driven
  // here.)
  shell.drive(
      "dispatchEvent(new CustomEvent('tlx-update-progress',"
      " {detail: {version: '0.3.0', received: 1048576, total: 4194304}}))");
  studio.wait_for_text("update-progress-text", "0.3.0: 1.0 MB / 4.0 MB (25%)");
  EXPECT_EQ(studio.read({"update-progress-via"})["update-progress-via"], "window event");
  shell.drive(
      "dispatchEvent(new CustomEvent('tlx-update-progress',"
      " {detail: {version: '0.3.0', received: 3145728, total: null}}))");
  studio.wait_for_text("update-progress-text", "0.3.0: 3.0 MB / ?");
  EXPECT_EQ(run_in_page(shell, "indeterminate",
                        "return document.getElementById('update-progress').hasAttribute('value');"),
            json(false));
  shell.drive(
      "dispatchEvent(new CustomEvent('tlx-update-progress',"
      " {detail: {version: '0.3.0', received: 2831155, total: 4194304}}))");
  studio.wait_for_text("update-progress-text", "0.3.0: 2.7 MB / 4.0 MB (67%)");
  EXPECT_EQ(run_in_page(shell, "forged",
                        "try { await orivane.event.emit('tlx-update-progress', {}); return 'sent'; }"
                        " catch (e) { return String(e); }"),
            json("the event \"tlx-update-progress\" is sent by the shell alone: a page cannot "
                 "emit it"));
  shell.drive(
      "dispatchEvent(new CustomEvent('tlx-update', {detail: {ready: false, version: '0.3.0'}}))");
  studio.wait_for_part("events", "{\"ready\":false,\"version\":\"0.3.0\"}");

  // The six commands still answer from their table.
  studio.click("update_ready");
  studio.wait_for_text("update_ready-result", "null");
  studio.click("let_open_in_front");
  studio.wait_for_text("let_open_in_front-result", "null");
  studio.click("install_update");
  const json install = studio.wait_for(
      {"install_update-result"},
      [](const json& t) { return t["install_update-result"] != "" &&
                                 t["install_update-result"] != "…"; },
      "install_update's answer");
  EXPECT_EQ(install["install_update-result.class"], "bad");

  // The screen kept for a person: the studio nearly as wide as the screen, below the
  // notification area with its icon (and its tooltip while the pointer is still on it).
  shell.run_on_display({"xdotool", "windowsize", "--sync", window, "1580", "916"});
  shell.run_on_display({"xdotool", "windowmove", "--sync", window, "8", "52"});
  // The page's area is the window's less the menu bar the menus panel set.
  studio.wait_for({"win-innerSize"},
                  [](const json& t) {
                    return t["win-innerSize"].get<std::string>().starts_with("1580 × ");
                  },
                  "the window's new size");
  shell.drive("scrollTo(0, 0)");
  // The page paints the new size on its own time: under Xvfb its next frame after a resize has
  // been seen to wait for long, and the pointer moved over the page brings it.
  for (int turn = 0; turn < 20; ++turn) {
    const json painted = run_in_page(
        shell, "painted-" + std::to_string(turn),
        "const frame = new Promise((r) => requestAnimationFrame(() => r(true)));"
        "const late = new Promise((r) => setTimeout(() => r(false), 1000));"
        "return {width: innerWidth, frame: await Promise.race([frame, late])};");
    if (painted["frame"] == true && painted["width"] == 1580) break;
    shell.run_on_display({"xdotool", "mousemove", "--window", window, "700", "400"});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const fs::path screenshot = kScreenshotFolder / "demo_studio.png";
  EXPECT_TRUE(save_screen(shell, screenshot)) << screenshot;
  // The window alone, with its frame, the pointer taken off the tray icon (its tooltip would
  // cover the title bar).
  shell.run_on_display({"xdotool", "mousemove", "--window", window, "400", "10"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const json frame = run_in_page(shell, "frame",
                                 "const at = await orivane.window.outerPosition();"
                                 "const size = await orivane.window.outerSize();"
                                 "return [at.x, at.y, size.width, size.height];");
  ASSERT_TRUE(frame.is_array()) << frame.dump();
  const fs::path window_shot = kScreenshotFolder / "demo_studio_window.png";
  EXPECT_TRUE(save_screen(shell, window_shot,
                          ScreenArea{frame[0].get<int>(), frame[1].get<int>(),
                                     frame[2].get<int>(), frame[3].get<int>()}))
      << window_shot;
}

}  // namespace
}  // namespace orivane::testing
