// The page's menus and resources in the real window: the studio's test page makes a menu bar and
// a context menu, xdotool clicks them as a user does, and the page hears the items' ids; the
// resources' bounds and their freeing with the page, with the window layer's own count of menus.
// A changed item's text is checked in the open menu, and the screen is kept as a PNG under the
// build tree's Testing/screenshots/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "support/e2e_harness.h"
#include "support/page_probe.h"
#include "support/screenshots.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The ids the page heard from "menu-item", once there are `count`.
json chosen(ShellInstall& shell, std::size_t count) {
  return probe(shell.wait_for_page(
      [&](const json& p) { return member(probe(p), "chosen").size() >= count; }))["chosen"];
}

void click_at(ShellInstall& shell, const std::string& window, int x, int y) {
  shell.run_on_display({"xdotool", "mousemove", "--window", window, std::to_string(x),
                        std::to_string(y), "click", "1"});
  // The menu opens (or closes) on the server's time, not ours.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

constexpr char kMakeMenu[] =
    "const p = window.orivaneProbe; p.chosen = [];"
    "await orivane.event.listen('menu-item', (e) => p.chosen.push(e.payload.id));"
    "const menu = await orivane.menu.new(["
    "  {id: 'file', text: 'File', items: [{id: 'save', text: 'Save', accelerator: 'Ctrl+S'},"
    "                                     {id: 'quit', text: 'Quit'}]},"
    "  {id: 'help', text: 'Help'}]);"
    "await orivane.menu.setAsWindowMenu(menu);"
    "p.menu = menu; return menu;";

TEST(PageMenus, TheMenuBarAndAContextMenuReachThePageAndLeavingFreesEverything) {
  ShellInstall shell;
  const pid_t pid = shell.start();
  shell.wait_for_page(on_studio);
  const json menu = run_in_page(shell, "made", kMakeMenu);
  ASSERT_TRUE(menu.is_number_unsigned()) << menu.dump();
  json page = shell.wait_for_page([](const json& p) { return member(p, "native_menus") == 1; });

  const std::string window = shell.window_of(pid);
  // The menu bar's height: the window's client height less the page's.
  const json heights = run_in_page(shell, "heights", "return window.innerHeight;");
  std::istringstream info(shell.run_on_display({"xdotool", "getwindowgeometry", "--shell", window}));
  int window_height = 0;
  for (std::string line; std::getline(info, line);)
    if (line.starts_with("HEIGHT=")) window_height = std::stoi(line.substr(7));
  const int bar = window_height - heights.get<int>();
  ASSERT_GT(bar, 10) << "no menu bar above the page";

  // File, then its first item, Save.
  click_at(shell, window, 15, bar / 2);
  click_at(shell, window, 25, bar + 14);
  EXPECT_EQ(chosen(shell, 1), json({"save"}));

  // The same menu as a context menu over the page at (200, 150): its first item is File.
  EXPECT_EQ(run_in_page(shell, "popup", "return await orivane.menu.popup(window.orivaneProbe.menu, 200, 150);"),
            json(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click_at(shell, window, 200 + 40, bar + 150 + 35);  // Help, the second item
  EXPECT_EQ(chosen(shell, 2), json({"save", "help"}));

  // A changed text is taken (the bar is built again from the items) and shown: File opened
  // shows the new text of its last item, on the screen kept for a person to look at.
  EXPECT_EQ(run_in_page(shell, "renamed",
                        "const menu = window.orivaneProbe.menu;"
                        "await orivane.menu.setItem(menu, 'help', {text: 'Assistance'});"
                        "await orivane.menu.setItem(menu, 'quit', {text: 'Close the studio'});"),
            json(nullptr));
  click_at(shell, window, 15, bar / 2);
  page = shell.wait_for_page([](const json& p) {
    return member(p, "open_menu_items") == json({"Save", "Close the studio"});
  });
  EXPECT_EQ(member(page, "open_menu_items"), json({"Save", "Close the studio"}));
  const fs::path screenshot = kScreenshotFolder / "page_menus_renamed_item.png";
  EXPECT_TRUE(save_screen(shell, screenshot)) << screenshot;
  click_at(shell, window, 15, bar / 2);  // closes File again
  shell.wait_for_page([](const json& p) { return member(p, "open_menu_items") == json::array(); });

  // Closing twice rejects the second time.
  const json closed = run_in_page(shell, "closed-twice",
                                  "const id = await orivane.image.fromRgba([1, 2, 3, 4], 1, 1);"
                                  "await orivane.resource.close(id);"
                                  "try { await orivane.resource.close(id); return 'closed twice'; }"
                                  " catch (e) { return String(e); }");
  EXPECT_NE(closed.get<std::string>().find("does not exist (it was closed, or never made)"),
            std::string::npos)
      << closed.dump();

  // 1,025 resources: the last is refused (the menu is one of them).
  const json many =
      run_in_page(shell, "many",
                  "let made = 1; let refusal = null;"
                  "for (let i = 0; i < 1024; ++i) {"
                  "  try { await orivane.image.fromRgba([0, 0, 0, 255], 1, 1); ++made; }"
                  "  catch (e) { refusal = String(e); break; } }"
                  "return {made, refusal};");
  EXPECT_EQ(many["made"], 1024) << many.dump();
  EXPECT_EQ(many["refusal"],
            "a page holds at most 1024 resources at once; close one before making another");

  // Leaving the page frees them all: the window layer holds no menu, the bar is gone, and the
  // menu's id is unknown to the new page.
  shell.drive("location.reload()");
  page = shell.wait_for_page([](const json& p) {
    return on_studio(p) && member(probe(p), "made").is_null() && member(p, "native_menus") == 0;
  });
  const json gone = run_in_page(shell, "gone",
                                "try { await orivane.menu.popup(" + menu.dump() +
                                    ", 1, 1); return 'shown'; } catch (e) { return String(e); }");
  EXPECT_NE(gone.get<std::string>().find("does not exist"), std::string::npos) << gone.dump();
  EXPECT_EQ(run_in_page(shell, "no-bar", "return window.innerHeight;").get<int>(), window_height);
}

// Where the X server has the window's client area, and its size.
struct ClientArea {
  int x = 0, y = 0, width = 0, height = 0;
};
ClientArea client_area(const ShellInstall& shell, const std::string& window) {
  std::istringstream lines(shell.run_on_display({"xwininfo", "-id", window}));
  ClientArea area;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    const int value = std::atoi(line.c_str() + colon + 1);
    if (name == "Absolute upper-left X") area.x = value;
    if (name == "Absolute upper-left Y") area.y = value;
    if (name == "Width") area.width = value;
    if (name == "Height") area.height = value;
  }
  return area;
}

constexpr char kReadArea[] =
    "const w = orivane.window;"
    "return {css: [window.innerWidth, window.innerHeight], inner: await w.innerSize(),"
    "        at: await w.innerPosition()};";

// With a menu bar the page's area is the window's client area less the bar: the readings, a
// context menu's place and the window's minimum are the page's area's, and no item of the bar,
// however long, makes the window wider.
TEST(PageMenus, WithAMenuBarTheWindowsGeometryIsThePagesArea) {
  ShellInstall shell({.window_manager = true});
  const pid_t pid = shell.start();
  shell.wait_for_page(on_studio);
  const std::string window = shell.window_of(pid);
  ASSERT_FALSE(window.empty());
  run_in_page(shell, "restored", "return await orivane.window.toggleMaximize();");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  shell.run_on_display({"xdotool", "windowsize", "--sync", window, "1300", "800"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const json menu = run_in_page(
      shell, "bar",
      "const p = window.orivaneProbe; p.chosen = [];"
      "await orivane.event.listen('menu-item', (e) => p.chosen.push(e.payload.id));"
      "p.menu = await orivane.menu.new([{id: 'one', text: 'One'}, {id: 'two', text: 'Two'}]);"
      "await orivane.menu.setAsWindowMenu(p.menu); return p.menu;");
  ASSERT_TRUE(menu.is_number_unsigned()) << menu.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const ClientArea client = client_area(shell, window);
  EXPECT_EQ(client.width, 1300);
  json area = run_in_page(shell, "area", kReadArea);
  const int page_height = area["css"][1].get<int>();
  const int bar = client.height - page_height;
  ASSERT_GT(bar, 10) << "no menu bar above the page: " << area.dump();

  // The readings are the page's area: its size, and its place below the bar.
  EXPECT_EQ(area["inner"], json({{"width", client.width}, {"height", page_height},
                                 {"scaleFactor", 1.0}}));
  EXPECT_EQ(area["at"], json({{"x", client.x}, {"y", client.y + bar}, {"scaleFactor", 1.0}}));

  // A context menu at (60, 40) of the page opens there: its first item is just below that point.
  EXPECT_EQ(run_in_page(shell, "popup",
                        "return await orivane.menu.popup(window.orivaneProbe.menu, 60, 40);"),
            json(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  click_at(shell, window, 60 + 20, bar + 40 + 12);
  EXPECT_EQ(chosen(shell, 1), json({"one"}));

  // Items of 1,024 characters, sixty of them: the bar shows what fits, the window keeps its
  // width, and so does the page.
  EXPECT_EQ(run_in_page(shell, "long",
                        "const menu = window.orivaneProbe.menu;"
                        "for (let i = 0; i < 60; ++i)"
                        "  await orivane.menu.append(menu, {id: 'long' + i, text: 'w'.repeat(1024)});"
                        "return null;"),
            json(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(client_area(shell, window).width, 1300);
  area = run_in_page(shell, "area-long", kReadArea);
  EXPECT_EQ(area["css"][0], 1300) << area.dump();
  EXPECT_EQ(area["inner"]["width"], 1300) << area.dump();

  // Made as small as the window manager lets it: the page's area keeps the window's minimum.
  shell.run_on_display({"xdotool", "windowsize", window, "600", "400"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  area = run_in_page(shell, "area-small", kReadArea);
  EXPECT_EQ(area["css"], json({1100, 650})) << area.dump();
  EXPECT_EQ(area["inner"], json({{"width", 1100}, {"height", 650}, {"scaleFactor", 1.0}}));
}

}  // namespace
}  // namespace orivane::testing
