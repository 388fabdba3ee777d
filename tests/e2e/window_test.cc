// The real program in a real WebKitGTK window under Xvfb, with a fake backend and test pages.
// Every check reads back what the page shows (through the test build's probe), never what the
// program meant to send.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_harness.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kMissingFolderPrefix = "مجلد القصص غير موجود: ";





json studio(ShellInstall& shell) { return shell.wait_for_page(on_studio); }

TEST(Window, StudioLoadsWithTheVersionAndTheLaunchToken) {
  ShellInstall shell;
  shell.start();
  json page = studio(shell);
  // The fake backend hands out the studio only for the right token, so a loaded studio proves it.
  const std::string search = text(probe(page), "search");
  const std::string version_part = std::string("?v=") + ORIVANE_VERSION + "&t=";
  EXPECT_TRUE(search.starts_with(version_part) &&
              std::regex_match(search.substr(version_part.size()), std::regex("[0-9a-f]{64}")))
      << page.dump();
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find(std::string("version=") + ORIVANE_VERSION), std::string::npos);
}

// The studio takes the status page's place whether the backend is ready before the status page
// has shown or long after: history holds no way back to a page that waits for a finished start.
class StudioReplacesTheStatusPage : public ::testing::TestWithParam<const char*> {};

TEST_P(StudioReplacesTheStatusPage, AndHistoryCannotLeadBack) {
  const std::string delay = GetParam();
  ShellInstall shell({.environment = {"E2E_BACKEND_READY_DELAY=" + delay}});
  shell.start();
  if (delay != "0")
    shell.wait_for_page([](const json& p) { return text(p, "url") == "orivane://app/index.html"; });
  studio(shell);
  shell.drive("history.back(); setTimeout(() => { window.orivaneProbe.stayed = true; }, 1000)");
  json page = shell.wait_for_page([](const json& p) {
    return member(probe(p), "stayed") == json(true) || !text(p, "url").starts_with("http:");
  });
  EXPECT_TRUE(on_studio(page)) << page.dump();
}

INSTANTIATE_TEST_SUITE_P(BackendReady, StudioReplacesTheStatusPage,
                         ::testing::Values("0", "3"),
                         [](const auto& info) {
                           return std::string(info.param) == "0" ? "AtOnce" : "AfterThreeSeconds";
                         });

struct FailedStartCase {
  const char* name;
  bool install_backend;
  std::optional<std::string> data_dir_txt;
  bool pick_shown;
};
void PrintTo(const FailedStartCase& c, std::ostream* out) { *out << c.name; }

class FailedStart : public ::testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStart, ShowsTheMessageInTheErrorColour) {
  const FailedStartCase& c = GetParam();
  ShellInstall shell({.install_backend = c.install_backend, .data_dir_txt = c.data_dir_txt});
  shell.start();
  json page = shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "bad"; });
  EXPECT_EQ(text(page, "url"), "orivane://app/index.html");
  const std::string message = text(page, "msg");
  EXPECT_EQ(message.starts_with(kMissingFolderPrefix), c.pick_shown) << message;
  EXPECT_EQ(page["pick_hidden"], json(!c.pick_shown));
  EXPECT_TRUE(shell.backend_record().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStart,
    ::testing::Values(
        FailedStartCase{"NoBackendProgram", false, std::nullopt, false},
        FailedStartCase{"MissingStoriesFolder", true, "/nonexistent/orivane-e2e/stories", true},
        // These two started the backend on another folder than the one written.
        FailedStartCase{"RelativeStoriesFolder", true, ".", true},
        FailedStartCase{"StoriesFolderWithNul", true, std::string("/tmp\0/x", 7), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Window, PickingAFolderRestartsOnIt) {
  TempDir picked_parent;
  const auto picked = picked_parent.make_dir("stories");
  ShellInstall shell({.data_dir_txt = "/nonexistent/orivane-e2e/stories", .pick = picked.string()});
  pid_t first = shell.start();
  shell.wait_for_page([](const json& p) { return member(p, "pick_hidden") == json(false); });

  shell.drive("document.getElementById('pick').click()");

  studio(shell);
  EXPECT_EQ(read_text(shell.app_data_dir() / "data_dir.txt"), picked.string());
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_NE(record[0].find("data=" + picked.string()), std::string::npos) << record[0];

  // The restarted program holds the single-instance guard: a later start hands over and ends.
  pid_t later = shell.start({"some-file.txt"});
  EXPECT_EQ(shell.wait_for_exit(later), 0);
  EXPECT_EQ(shell.backend_record().size(), 1u);
  EXPECT_EQ(::kill(first, 0), 0) << "the restarted program keeps running";
}

// The processes whose parent is `parent` now, zombies included.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto name_end = stat.rfind(')');
    int parent_of_entry = -1;
    if (name_end != std::string::npos &&
        std::sscanf(stat.c_str() + name_end + 1, " %*s %d", &parent_of_entry) == 1 &&
        parent_of_entry == parent)
      children.push_back(std::stoi(name));
  }
  return children;
}

// A restart in place keeps the process, whose children the program before had made (the web
// view's own processes): each of them ends and is reaped, none is left a zombie of the new one.
TEST(Window, ARestartLeavesNoChildOfTheProgramBefore) {
  TempDir picked_parent;
  const auto picked = picked_parent.make_dir("stories");
  ShellInstall shell({.data_dir_txt = "/nonexistent/orivane-e2e/stories", .pick = picked.string()});
  const pid_t program = shell.start();
  shell.wait_for_page([](const json& p) { return member(p, "pick_hidden") == json(false); });
  const std::vector<pid_t> before = children_of(program);
  ASSERT_FALSE(before.empty()) << "the web view runs no process of its own";

  shell.drive("document.getElementById('pick').click()");
  studio(shell);
  std::vector<pid_t> left;
  const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
  do {
    left.clear();
    for (pid_t child : before)
      if (std::filesystem::exists("/proc/" + std::to_string(child))) left.push_back(child);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  for (pid_t child : left)
    ADD_FAILURE() << "left behind: " << read_text("/proc/" + std::to_string(child) + "/stat");
  EXPECT_EQ(::kill(program, 0), 0) << "the restarted program keeps running";
}

TEST(Window, EveryCommandAnswersTheStudio) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive("runAll()");
  json results = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "results").is_object(); })["probe"]["results"];

  EXPECT_EQ(results["update_ready"], json({{"value", nullptr}}));
  // The test endpoint refuses connections, so the check rejects with the transfer's error text.
  EXPECT_TRUE(results["check_for_update"].contains("rejection")) << results.dump();
  EXPECT_EQ(results["let_open_in_front"], json({{"value", nullptr}}));
  EXPECT_EQ(results["install_update"], json({{"rejection", "no update is ready"}}));
  EXPECT_EQ(results["choose_data_folder"], json({{"value", nullptr}}));  // picker cancelled
  EXPECT_EQ(results["apply_data_folder"], json({{"rejection", "no folder was picked"}}));
  // The permission check comes first: a name no capability grants is not allowed, known or not.
  EXPECT_EQ(results["no_such_command"], json({{"rejection", "command no_such_command not allowed"}}));
}

json expected_refusals() {
  json refused = json::object();
  for (const auto& name : kCommands)
    refused[name] = json({{"rejection", "command " + name + " not allowed"}});
  return refused;
}

TEST(Window, TheStudioUnderLocalhostMayCallNothing) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive(
      "location.replace('http://localhost:' + location.port + '/studio.html' + location.search)");
  shell.wait_for_page(
      [](const json& p) { return text(probe(p), "host").starts_with("localhost:"); });
  shell.drive("runAll()");
  json results = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "results").is_object(); })["probe"]["results"];
  for (const auto& name : kCommands) EXPECT_EQ(results[name], expected_refusals()[name]) << name;
}

TEST(Window, ACrossOriginFrameInsideTheStudioMayCallNothing) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive("addFrame('http://localhost:' + location.port + '/frame.html')");
  json frame = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "frame").is_object(); })["probe"]["frame"];
  EXPECT_EQ(frame, frame_refusals());
}

// A frame of the studio's own origin is the studio's own: it could call through the studio's
// bridge anyway, so its calls are answered as the studio's are.
TEST(Window, AFrameOfTheStudiosOwnOriginMayCall) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive("addFrame('/frame.html')");
  json frame = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "frame").is_object(); })["probe"]["frame"];
  EXPECT_EQ(frame["update_ready"], json({{"value", nullptr}}));
  EXPECT_EQ(frame["let_open_in_front"], json({{"value", nullptr}}));
  EXPECT_EQ(frame["install_update"], json({{"rejection", "no update is ready"}}));
}

// A frame whose document has an opaque origin is nobody's, whatever its address: a sandboxed frame
// of the studio's own address, a sandboxed blob: frame the studio made, a sandboxed srcdoc frame
// and a data: frame may call nothing, and their emits of the shell's own events never reach the
// studio's listeners. The studio itself cannot send those events either.
TEST(Window, AFrameWithAnOpaqueOriginMayCallNothingWhateverItsAddress) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  json listening = run_in_page(
      shell, "listening",
      "const p = window.orivaneProbe; p.heard = []; "
      "await orivane.event.listen('menu-item', (e) => p.heard.push(e.payload)); "
      "await orivane.event.listen('tlx-update', (e) => p.heard.push(e.payload)); return true;");
  ASSERT_EQ(listening, json(true));
  const std::vector<std::string> kinds = {"address", "blob", "srcdoc", "data"};
  for (const auto& kind : kinds) shell.drive("addOpaqueFrame('" + kind + "')");
  json frames = shell.wait_for_page([&](const json& p) {
    return member(probe(p), "frames").size() == kinds.size();
  })["probe"]["frames"];
  for (const auto& kind : kinds) {
    // A srcdoc or data: document the bridge is not put into calls nothing either; the frames at
    // the studio's own address, and the blob: one the studio made, do get it.
    if (kind != "address" && kind != "blob" && frames[kind] == json({{"bridge", "none"}})) continue;
    EXPECT_EQ(frames[kind], frame_refusals()) << kind;
  }
  json emitted = run_in_page(
      shell, "emitted",
      "const out = []; for (const [name, payload] of [['menu-item', {menu: 1, id: 'x'}], "
      "['tlx-update', {ready: true, version: '99.0.0'}], ['tlx-update-progress', 1]]) { "
      "try { await orivane.event.emit(name, payload); out.push('sent'); } "
      "catch (e) { out.push(String(e)); } } return out;");
  EXPECT_EQ(emitted, json({"the event \"menu-item\" is sent by the shell alone: a page cannot emit it",
                           "the event \"tlx-update\" is sent by the shell alone: a page cannot emit it",
                           "the event \"tlx-update-progress\" is sent by the shell alone: a page "
                           "cannot emit it"}));
  EXPECT_EQ(run_in_page(shell, "heard", "return window.orivaneProbe.heard;"), json::array());
}

// A call's arguments travel as JSON text of a bounded length. The six commands ignore their
// arguments, whatever they are; an operation of the page API that reads them refuses what is
// too long, and reads what cannot be written as JSON as no arguments at all.
TEST(Window, ArgumentsThatCannotTravelAreRefusedOnlyWhereTheyAreRead) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive("tryCall('small', 'update_ready', {path: '/قصص', n: [1, 2]})");
  shell.drive("tryCall('long', 'update_ready', 'x'.repeat(70000))");
  shell.drive("tryCall('bigint', 'update_ready', {n: 1n})");
  shell.drive("tryCall('function', 'let_open_in_front', () => 1)");
  shell.drive("tryCall('long operation', 'path_join', {paths: ['x'.repeat(70000)]})");
  shell.drive("tryCall('bigint operation', 'path_join', {paths: [1n]})");
  json calls = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "calls").size() == 6; })["probe"]["calls"];
  EXPECT_EQ(calls["small"], json({{"value", nullptr}}));
  EXPECT_EQ(calls["long"], json({{"value", nullptr}}));
  EXPECT_EQ(calls["bigint"], json({{"value", nullptr}}));
  EXPECT_EQ(calls["function"], json({{"value", nullptr}}));
  EXPECT_EQ(calls["long operation"],
            json({{"rejection", "the arguments of command path_join are longer than 64 KiB"}}));
  EXPECT_EQ(calls["bigint operation"],
            json({{"rejection", "command path_join: invalid argument paths"}}));
}

TEST(Window, OutsideLinksOpenInTheBrowserAndTheStudioStays) {
  ShellInstall shell;
  shell.start();
  const std::string studio_url = text(studio(shell), "url");
  const std::string origin = studio_url.substr(0, studio_url.find("/studio.html"));
  shell.drive("window.orivaneProbe.marker = 'still here'");
  // An iframe may load an outside page but never sends the user's browser anywhere; mailto and
  // file neither load nor open anything.
  shell.drive("addFrame('https://example.invalid/in-a-frame')");
  shell.drive("document.getElementById('external').click()");
  shell.drive("location.href = 'mailto:someone@example.invalid'");
  shell.drive("location.href = 'file:///etc/hostname'");
  shell.drive("window.open('http://127.0.0.1:' + location.port + '/other.html')");
  shell.drive("window.open('https://example.invalid/last')");

  auto opened = shell.wait_for_opened_urls(3);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened,
            (std::vector<std::string>{origin + "/other.html", "https://example.invalid/from-link",
                                      "https://example.invalid/last"}));
  json page = shell.wait_for_page([](const json&) { return true; });
  EXPECT_EQ(text(page, "url"), studio_url);
  EXPECT_EQ(text(probe(page), "marker"), "still here");
}

// A top-level navigation that ends up outside, whichever hop leads there. The fake backend serves
// 127.0.0.2 on the studio's port as an outside host that records each request it gets; "{port}"
// stands for that port.
struct OutsideHop {
  const char* name;
  const char* target;  // where the studio sends the window
  const char* opened;  // what the user's browser must be handed
  bool form_post = false;  // sent as a form's POST rather than a link's GET
};
void PrintTo(const OutsideHop& hop, std::ostream* out) { *out << hop.name; }

std::string with_port(std::string text, const std::string& port) {
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
  return text;
}

class OutsideNavigation : public ::testing::TestWithParam<OutsideHop> {};

TEST_P(OutsideNavigation, OpensInTheBrowserWithoutTheWindowReachingOut) {
  const OutsideHop& hop = GetParam();
  TempDir requests;
  const auto outside_requests = requests.path() / "outside-requests";
  ShellInstall shell({.environment = {"E2E_OUTSIDE_REQUESTS=" + outside_requests.string()}});
  shell.start();
  json page = studio(shell);
  const std::string studio_url = text(page, "url");
  const std::string port = text(probe(page), "host").substr(std::string("127.0.0.1:").size());
  shell.drive("window.orivaneProbe.marker = 'still here'");

  const std::string target = with_port(hop.target, port);
  shell.drive(hop.form_post ? "postForm('" + target + "')" : "location.href = '" + target + "'");

  EXPECT_EQ(shell.wait_for_opened_urls(1), std::vector<std::string>{with_port(hop.opened, port)});
  page = shell.wait_for_page([](const json&) { return true; });
  EXPECT_EQ(text(page, "url"), studio_url);
  EXPECT_EQ(text(probe(page), "marker"), "still here");
  // The address goes to the browser as it is: the window never asks the outside host for it.
  EXPECT_EQ(read_lines(outside_requests), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Hops, OutsideNavigation,
    ::testing::Values(
        OutsideHop{"OutsideAddressRedirectingToTheStudioOrigin",
                   "http://127.0.0.2:{port}/redirect?to=http://127.0.0.1:{port}/other.html",
                   "http://127.0.0.2:{port}/redirect?to=http://127.0.0.1:{port}/other.html"},
        OutsideHop{"StudioOriginRedirectingOutside",
                   "http://127.0.0.1:{port}/redirect?to=http://127.0.0.2:{port}/other.html",
                   "http://127.0.0.2:{port}/other.html"},
        // An internal host name in the user information does not make the address internal.
        OutsideHop{"InternalNameBeforeTheAt", "http://127.0.0.1@127.0.0.2:{port}/other.html",
                   "http://127.0.0.1@127.0.0.2:{port}/other.html"},
        // The internal host and a port as user information: the host is 127.0.0.2.
        OutsideHop{"InternalHostAndPortBeforeTheAt",
                   "http://127.0.0.1:1@127.0.0.2:{port}/other.html",
                   "http://127.0.0.1:1@127.0.0.2:{port}/other.html"},
        OutsideHop{"FormPostWithTheInternalHostBeforeTheAt",
                   "http://127.0.0.1:1@127.0.0.2:{port}/other.html",
                   "http://127.0.0.1:1@127.0.0.2:{port}/other.html", true},
        // "app" is an ordinary host name over http; the status page is not served there.
        OutsideHop{"TheBareHostApp", "http://app:{port}/other.html",
                   "http://app:{port}/other.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Window, FramesLoadOutsidePagesWithoutSendingTheBrowserAnywhere) {
  TempDir requests;
  const auto outside_requests = requests.path() / "outside-requests";
  ShellInstall shell({.environment = {"E2E_OUTSIDE_REQUESTS=" + outside_requests.string()}});
  shell.start();
  const std::string studio_url = text(studio(shell), "url");
  shell.drive(
      "window.orivaneProbe.framesLoaded = 0; for (const url of ["
      "'http://127.0.0.2:' + location.port + '/other.html', "
      "'http://127.0.0.1:' + location.port + '/redirect?to=http://127.0.0.2:' + location.port + "
      "'/other.html']) { const f = document.createElement('iframe'); "
      "f.onload = () => window.orivaneProbe.framesLoaded++; f.src = url; "
      "document.body.appendChild(f); }");
  shell.wait_for_page([](const json& p) { return member(probe(p), "framesLoaded") == json(2); });
  // Something the window does hand over, so that a frame's hand-over would show before it.
  shell.drive("window.open('https://example.invalid/after-the-frames')");

  EXPECT_EQ(shell.wait_for_opened_urls(1),
            std::vector<std::string>{"https://example.invalid/after-the-frames"});
  EXPECT_EQ(read_lines(outside_requests),
            (std::vector<std::string>{"GET /other.html", "GET /other.html"}));
  EXPECT_EQ(text(shell.wait_for_page([](const json&) { return true; }), "url"), studio_url);
}

// A page on another local port (here the fake backend's second listener) stays in the window, as
// any 127.0.0.1 page does, but the commands belong to the port the backend announced.
TEST(Window, APageOnAnotherLocalPortStaysButMayCallNothing) {
  ShellInstall shell;
  shell.start();
  const std::string studio_host = text(probe(studio(shell)), "host");
  shell.drive(
      "location.href = '/second-port?to=' + encodeURIComponent('/studio.html' + location.search)");
  shell.wait_for_page([&](const json& p) {
    const std::string host = text(probe(p), "host");
    return host.starts_with("127.0.0.1:") && host != studio_host;
  });
  shell.drive("runAll()");
  json results = shell.wait_for_page(
      [](const json& p) { return member(probe(p), "results").is_object(); })["probe"]["results"];
  for (const auto& name : kCommands) EXPECT_EQ(results[name], expected_refusals()[name]) << name;
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{});
}

// The studio's window.open reaches the browser also when no user gesture is around: the page
// below opens from a timer and after an await, both started by its own load.
TEST(Window, WindowOpenFromATimerOrAfterAnAwaitReachesTheBrowser) {
  ShellInstall shell;
  shell.start();
  studio(shell);
  shell.drive("location.href = '/popup.html'");
  auto opened = shell.wait_for_opened_urls(2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/after-an-await",
                                              "https://example.invalid/from-a-timer"}));
}

// Every regular file under `root`, relative to it.
std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::size_t refusals(const std::vector<std::string>& log) {
  return std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line.find("download refused") != std::string::npos;
  });
}

TEST(Window, DownloadsFromAFrameAreRefusedAndWriteNothing) {
  TempDir save;
  ShellInstall shell({.environment = {"ORIVANE_TEST_SAVE=" + save.path().string()}});
  shell.start();
  studio(shell);
  // An outside frame saves a blob it made, a file of its own origin through a download link, and
  // navigates itself to an attachment.
  for (const char* how : {"blob", "link", "navigate"})
    shell.drive(std::string("addFrame('http://127.0.0.2:' + location.port + "
                            "'/download-frame.html?do=") +
                how + "')");

  auto log = shell.wait_for_shell_log([](const auto& lines) { return refusals(lines) >= 3; });
  EXPECT_EQ(refusals(log), 3u);
  for (const auto& line : log) {
    if (line.find("download refused") != std::string::npos) {
      EXPECT_NE(line.find("http://127.0.0.2:"), std::string::npos) << line;
    }
  }
  // Something the studio does save, so that a frame's file would have shown by then.
  shell.drive("downloadBlob('after-the-frames.txt', 'saved')");
  const auto saved = save.path() / "after-the-frames.txt";
  shell.wait_for_page([&](const json&) { return read_text(saved) == "saved"; });
  EXPECT_EQ(files_under(save.path()), std::vector<std::string>{"after-the-frames.txt"});
  // Nowhere else either: the webview would have picked the download folder in the home.
  for (const auto& file : files_under(shell.temp().path()))
    EXPECT_EQ(file.find("bash_profile"), std::string::npos) << file;

}

TEST(Window, TheStudiosDownloadsGoWhereTheUserSaysUnderASafeName) {
  TempDir save;
  ShellInstall shell({.environment = {"ORIVANE_TEST_SAVE=" + save.path().string()}});
  shell.start();
  const std::string studio_url = text(studio(shell), "url");
  shell.drive("window.orivaneProbe.marker = 'still here'");
  // A link download of a blob the studio made, and a top-level navigation to an attachment.
  // One after the other: a navigation started while another runs in the same frame cancels it.
  shell.drive("downloadBlob('../.bash_profile', 'story text')");
  const auto blob_file = save.path() / "bash_profile";
  shell.wait_for_page([&](const json&) { return read_text(blob_file) == "story text"; });
  shell.drive("location.href = '/download?name=CON.txt'");
  const auto attachment_file = save.path() / "_CON.txt";
  shell.wait_for_page(
      [&](const json&) { return read_text(attachment_file) == "downloaded from 127.0.0.1"; });
  EXPECT_EQ(files_under(save.path()), (std::vector<std::string>{"_CON.txt", "bash_profile"}));
  EXPECT_EQ(refusals(read_lines(shell.temp().path() / "shell.log")), 0u);
  json page = shell.wait_for_page([](const json&) { return true; });
  EXPECT_EQ(text(page, "url"), studio_url);
  EXPECT_EQ(text(probe(page), "marker"), "still here");
}

TEST(Window, ALaterStartEndsAtOnceWithoutASecondBackend) {
  ShellInstall shell;
  pid_t first = shell.start();
  studio(shell);
  pid_t later = shell.start({"https://example.invalid/argument"});
  EXPECT_EQ(shell.wait_for_exit(later), 0);
  EXPECT_EQ(shell.backend_record().size(), 1u);
  EXPECT_EQ(::kill(first, 0), 0);
}

// Without XDG_RUNTIME_DIR the guard lives in the user's cache folder. Before, it lived in the
// shared temporary folder, where another user's folder of that name left the program without a
// guard: two windows and two backends ran on one stories folder.
TEST(Window, WithoutARuntimeFolderAnotherUsersTemporaryFolderChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir shared_tmp;
  const auto squatted = shared_tmp.make_dir("com.orivane.app-0");
  ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
  ShellInstall shell({.environment = {"XDG_RUNTIME_DIR=", "TMPDIR=" + shared_tmp.path().string()}});
  pid_t first = shell.start();
  studio(shell);
  pid_t later = shell.start();
  EXPECT_EQ(shell.wait_for_exit(later), 0);
  EXPECT_EQ(shell.backend_record().size(), 1u);
  EXPECT_EQ(::kill(first, 0), 0);
}

// A guard that cannot be set up is a failed start: the status page says why and no backend runs.
TEST(Window, AGuardThatCannotBeSetUpStartsNoBackend) {
  TempDir cache;
  cache.write("com.orivane.app", "a file where the guard's folder goes");
  ShellInstall shell(
      {.environment = {"XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=" + cache.path().string()}});
  shell.start();
  json page = shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "bad"; });
  EXPECT_TRUE(text(page, "msg")
                  .starts_with("تعذّر التأكد من أن البرنامج غير مفتوح مرة ثانية، لذلك لم يبدأ: "))
      << text(page, "msg");
  EXPECT_EQ(page["pick_hidden"], json(true));
  EXPECT_TRUE(shell.backend_record().empty());
}

// Without its own folder the program cannot find its backend: the start fails on the status page
// with the path resolver's text, as any start that cannot find its files does, and no backend
// starts.
TEST(Window, AnUnknownProgramFolderIsAFailedStartOnTheStatusPage) {
  TempDir files;
  const auto report = files.path() / "fatal.txt";
  ShellInstall shell({.environment = {"ORIVANE_TEST_NO_PROGRAM_FOLDER=no such link",
                                      "ORIVANE_TEST_FATAL_REPORT=" + report.string()}});
  const pid_t pid = shell.start();
  json page = shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "bad"; });
  EXPECT_EQ(text(page, "msg"), "unknown path");
  EXPECT_EQ(page["pick_hidden"], json(true));
  EXPECT_EQ(::kill(pid, 0), 0) << "the program runs on, showing why";
  EXPECT_FALSE(std::filesystem::exists(report)) << read_text(report);
  EXPECT_TRUE(shell.backend_record().empty());
}

// The backend starts while the window is made. When the window then cannot be made, the backend
// is stopped as at any exit before the program ends, and no update check runs.
TEST(Window, AWindowThatCannotBeMadeStopsTheBackendThatStartedAlongside) {
  TempDir files;
  const auto report = files.path() / "fatal.txt";
  const auto record = files.path() / "backend-record";
  ShellInstall shell({.environment = {"E2E_BACKEND_RECORD=" + record.string(),
                                      "ORIVANE_TEST_WINDOW_AFTER=" + record.string(),
                                      "ORIVANE_TEST_WINDOW_FAILURE=no display for the test",
                                      "ORIVANE_TEST_FATAL_REPORT=" + report.string()}});
  pid_t pid = shell.start();
  EXPECT_EQ(shell.wait_for_exit(pid), 1);
  EXPECT_EQ(read_text(report), "no display for the test\n");
  // Read at once: the program waited for its backend's last word before it ended.
  auto lines = read_lines(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("stop")) << lines[1];
  EXPECT_FALSE(std::filesystem::exists(shell.app_data_dir() / "logs" / "update.log"));
}

// The backend starts before the toolkit. Where the toolkit cannot start (here: no display to
// open), the program ends as when its window cannot be made, and no backend outlives it.
TEST(Window, AToolkitThatCannotStartLeavesNoBackendRunning) {
  TempDir files;
  const auto report = files.path() / "fatal.txt";
  const auto record = files.path() / "backend-record";
  ShellInstall shell({.environment = {"DISPLAY=:4093", "E2E_BACKEND_RECORD=" + record.string(),
                                      "ORIVANE_TEST_FATAL_REPORT=" + report.string()}});
  const pid_t pid = shell.start();
  EXPECT_EQ(shell.wait_for_exit(pid), 1);
  EXPECT_EQ(read_text(report), "the display could not be opened\n");
  // The backend may not have come that far; one that did was stopped before the program ended.
  const auto lines = read_lines(record);
  if (!lines.empty()) {
    EXPECT_TRUE(lines.back().starts_with("stop")) << lines.back();
  }
  EXPECT_FALSE(std::filesystem::exists(shell.app_data_dir() / "logs" / "update.log"));
}

TEST(Window, PageStorageOutlivesTheProgram) {
  ShellInstall shell({.install_backend = false});
  auto failed = [](const json& p) { return text(p, "msg_class") == "bad"; };
  pid_t first = shell.start();
  shell.wait_for_page(failed);
  shell.drive("localStorage.setItem('kept', 'from the first run')");
  shell.drive("document.getElementById('msg').className = 'stored'");
  shell.wait_for_page([](const json& p) { return text(p, "msg_class") == "stored"; });
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  ASSERT_EQ(shell.wait_for_exit(first), 0);

  shell.start();
  shell.wait_for_page(failed);
  shell.drive("document.getElementById('msg').textContent = localStorage.getItem('kept')");
  json page =
      shell.wait_for_page([](const json& p) { return text(p, "msg") == "from the first run"; });
  EXPECT_EQ(text(page, "msg"), "from the first run");
}

// How the user or the system ends the program: a signal, or the window's close button.
struct Ending {
  const char* name;
  int signal;  // 0: close the window
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndingTheProgram : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingTheProgram, StopsTheBackendOnTheWayOut) {
  ShellInstall shell;
  pid_t pid = shell.start();
  studio(shell);
  if (GetParam().signal != 0) {
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
  } else {
    shell.drive("#close-window");
  }
  EXPECT_EQ(shell.wait_for_exit(pid), 0);
  // Read at once: the program stopped its backend before it ended, so the backend's last word is
  // there already (a backend left to notice the closed pipe afterwards would not have spoken yet).
  auto record = shell.backend_record();
  ASSERT_EQ(record.size(), 2u);
  EXPECT_TRUE(record[1].starts_with("stop"));
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingTheProgram,
                         ::testing::Values(Ending{"Sigterm", SIGTERM}, Ending{"Sigint", SIGINT},
                                           Ending{"Sighup", SIGHUP}, Ending{"CloseButton", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orivane::testing
