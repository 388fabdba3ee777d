// The window comes back where the user left it: the real program under Xvfb, moved, resized and
// maximised as a user does it (through the window manager, openbox, with xdotool and wmctrl),
// closed, and started again. Geometry is read from the X server, never from the program.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "support/e2e_harness.h"

namespace orivane::testing {
namespace {

using nlohmann::json;

// The test display is 1600 x 1000.
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.x << "," << g.y << " " << g.width << "x" << g.height;
}

void expect_near(const Geometry& seen, const Geometry& expected) {
  EXPECT_NEAR(seen.x, expected.x, 2) << seen << " vs " << expected;
  EXPECT_NEAR(seen.y, expected.y, 2) << seen << " vs " << expected;
  EXPECT_NEAR(seen.width, expected.width, 2) << seen << " vs " << expected;
  EXPECT_NEAR(seen.height, expected.height, 2) << seen << " vs " << expected;
}

// The window's place on the screen and its inner size, as xdotool reads them from the server.
Geometry geometry_of(const ShellInstall& shell, const std::string& window) {
  std::istringstream lines(
      shell.run_on_display({"xdotool", "getwindowgeometry", "--shell", window}));
  Geometry g;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") g.x = value;
    if (name == "Y") g.y = value;
    if (name == "WIDTH") g.width = value;
    if (name == "HEIGHT") g.height = value;
  }
  return g;
}

bool maximised(const ShellInstall& shell, const std::string& window) {
  const std::string state = shell.run_on_display({"xprop", "-id", window, "_NET_WM_STATE"});
  return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// The size the page reports, which is the window's inner size once the program has taken in a
// change of it; nothing before the page reports one.
std::optional<std::pair<int, int>> page_size(const json& page) {
  const json& probe = page.contains("probe") ? page["probe"] : json();
  if (!probe.is_object() || !probe.contains("w")) return std::nullopt;
  return std::pair(probe["w"].get<int>(), probe["h"].get<int>());
}

json wait_for_page_size(ShellInstall& shell, const std::function<bool(int, int)>& ready,
                        const char* what) {
  const auto sized = [&](const json& page) {
    auto size = page_size(page);
    return size && ready(size->first, size->second);
  };
  const json page = shell.wait_for_page(sized);
  EXPECT_TRUE(sized(page)) << what << ": " << page.dump();
  return page;
}

struct ProgramRun {
  pid_t pid = -1;
  std::string window;
};

// Starts the program and has its page report its size. Without a backend the start fails at
// once and the window stays on the status page, which is all these tests need of it.
ProgramRun start_run(ShellInstall& shell) {
  // What the probe saw of an earlier run is not this run's page.
  std::filesystem::remove(shell.temp().path() / "probe.json");
  ProgramRun run;
  run.pid = shell.start();
  run.window = shell.window_of(run.pid);
  // Once the status page shows its failure it stays: a script sent then is not lost to a load.
  shell.wait_for_page([](const json& page) {
    return page.contains("msg_class") && page["msg_class"] == json("bad");
  });
  shell.drive(
      "window.orivaneProbe = {w: innerWidth, h: innerHeight}; addEventListener('resize', () => {"
      " window.orivaneProbe = {w: innerWidth, h: innerHeight}; })");
  wait_for_page_size(
      shell, [](int w, int) { return w > 0; }, "the start");
  return run;
}

// Maximises the window (or leaves that state) through the window manager, as its title bar's
// button does, until the page has the size `ready` wants. A request that reaches the manager
// before it has taken the new window in is lost, so it is repeated.
void set_maximised(ShellInstall& shell, const ProgramRun& run, bool maximise,
                   const std::function<bool(int, int)>& ready) {
  const std::string action =
      std::string(maximise ? "add" : "remove") + ",maximized_vert,maximized_horz";
  const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    shell.run_on_display({"wmctrl", "-i", "-r", run.window, "-b", action});
    for (int turn = 0; turn < 20; ++turn) {
      const json page = json::parse(read_text(shell.temp().path() / "probe.json"), nullptr, false);
      auto size = page.is_discarded() ? std::nullopt : page_size(page);
      if (size && ready(size->first, size->second)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ADD_FAILURE() << "the window did not " << (maximise ? "maximise" : "leave the maximised state");
}

json saved_state(const ShellInstall& shell) {
  return json::parse(read_text(shell.app_data_dir() / "window-state.json"), nullptr, false);
}

void write_state(const ShellInstall& shell, const std::string& text) {
  std::filesystem::create_directories(shell.app_data_dir());
  std::ofstream(shell.app_data_dir() / "window-state.json", std::ios::binary) << text;
}

// Closes the window as its close button does and waits for the program to end.
void close_window(ShellInstall& shell, const ProgramRun& run) {
  shell.drive("#close-window");
  EXPECT_EQ(shell.wait_for_exit(run.pid), std::optional<int>(0));
}

const auto kMaximisedSize = [](int w, int) { return w > 1500; };

TEST(WindowPlace, AMovedAndResizedWindowComesBackThere) {
  ShellInstall shell({.install_backend = false, .window_manager = true});
  write_state(shell, R"({"x":100,"y":60,"width":1150,"height":700,"maximized":false})");
  const ProgramRun first = start_run(shell);
  shell.run_on_display({"xdotool", "windowsize", "--sync", first.window, "1240", "760"});
  shell.run_on_display({"xdotool", "windowmove", "--sync", first.window, "230", "140"});
  wait_for_page_size(
      shell, [](int w, int h) { return w == 1240 && h == 760; }, "the new size");
  const Geometry left = geometry_of(shell, first.window);
  ASSERT_EQ(left.width, 1240);
  close_window(shell, first);
  EXPECT_EQ(saved_state(shell)["maximized"], json(false)) << saved_state(shell).dump();

  const ProgramRun second = start_run(shell);
  expect_near(geometry_of(shell, second.window), left);
  EXPECT_FALSE(maximised(shell, second.window));
}

TEST(WindowPlace, AMaximisedWindowComesBackMaximisedAndKeepsItsNormalPlace) {
  ShellInstall shell({.install_backend = false, .window_manager = true});
  write_state(shell, R"({"x":120,"y":80,"width":1150,"height":700,"maximized":false})");
  const ProgramRun first = start_run(shell);
  wait_for_page_size(
      shell, [](int w, int) { return w == 1150; }, "the saved size");
  const Geometry normal = geometry_of(shell, first.window);
  set_maximised(shell, first, true, kMaximisedSize);
  close_window(shell, first);
  const json state = saved_state(shell);
  EXPECT_EQ(state["maximized"], json(true)) << state.dump();
  EXPECT_EQ(state["width"], json(1150)) << "the normal size, not the maximised one";

  const ProgramRun second = start_run(shell);
  wait_for_page_size(shell, kMaximisedSize, "maximised at the next start");
  EXPECT_TRUE(maximised(shell, second.window));
  // Leaving the maximised state goes back to where the window was before it.
  set_maximised(shell, second, false, [](int w, int) { return w == 1150; });
  expect_near(geometry_of(shell, second.window), normal);
}

// No window manager here: nothing but the program itself keeps the window on the screen.
TEST(WindowPlace, APlaceOffTheScreenOpensFullyVisible) {
  ShellInstall shell({.install_backend = false});
  write_state(shell, R"({"x":5000,"y":100,"width":1200,"height":700,"maximized":false})");
  const ProgramRun run = start_run(shell);
  const Geometry shown = geometry_of(shell, run.window);
  EXPECT_EQ(shown.width, 1200);
  EXPECT_EQ(shown.height, 700);
  EXPECT_GE(shown.x, 0) << shown;
  EXPECT_GE(shown.y, 0) << shown;
  EXPECT_LE(shown.x + shown.width, kScreenWidth) << shown;
  EXPECT_LE(shown.y + shown.height, kScreenHeight) << shown;
}

TEST(WindowPlace, ACorruptStateFileGivesTheDefaultsAndIsReplacedAtClose) {
  ShellInstall shell({.install_backend = false, .window_manager = true});
  write_state(shell, R"({"x":100,"y":)");
  const ProgramRun run = start_run(shell);
  // The definition's first start: maximised, returning to 1366 x 820 centred.
  wait_for_page_size(shell, kMaximisedSize, "maximised by default");
  EXPECT_TRUE(maximised(shell, run.window));
  set_maximised(shell, run, false, [](int w, int h) { return w == 1366 && h == 820; });
  const Geometry normal = geometry_of(shell, run.window);
  EXPECT_NEAR(normal.x + normal.width / 2, kScreenWidth / 2, 20) << normal;

  close_window(shell, run);
  const json state = saved_state(shell);
  ASSERT_TRUE(state.is_object()) << read_text(shell.app_data_dir() / "window-state.json");
  EXPECT_EQ(state["maximized"], json(false));
  EXPECT_EQ(state["width"], json(1366));
  EXPECT_EQ(state["height"], json(820));
}

}  // namespace
}  // namespace orivane::testing
