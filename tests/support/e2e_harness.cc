/*
 * Runs the program under test in a throwaway install tree on a private X display and watches it
 * through files. VirtualDisplay starts one Xvfb the first time a ShellInstall needs a DISPLAY and
 * stops it when the test program exits. ShellInstall copies the program, fake backend and UI into
 * a temporary folder and builds an environment that points the program at probe, drive, opened-URL
 * and backend-record files there; it may also start openbox. Tests then start the program, append
 * script lines to the drive file, and poll those files with wait_until until a condition holds or
 * kE2eDeadline passes.
 */
#include "support/e2e_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/child_process.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Sleep between polls in every wait loop here and in the destructor.
constexpr std::chrono::milliseconds kPollTurn{50};

// The process id an X server wrote into its display's lock file; 0 when there is none.
pid_t lock_holder(const std::string& lock) {
  // A missing file, or one not starting with a number, reads as 0, which matches no spawned pid.
  std::ifstream in(lock);
  long holder = 0;
  return in >> holder ? static_cast<pid_t>(holder) : 0;
}

// Whether a server listens on the X socket yet: it makes the socket a moment before it listens,
// and a client that comes in between is turned away.
bool accepts_connections(const std::string& socket_path) {
  // SOCK_CLOEXEC keeps this probe socket out of any child spawned while it is open.
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and at most size-1 bytes are copied, so the path stays terminated; a
  // longer path is cut short.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected =
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

// One Xvfb for the whole test program, on a display number nobody else uses.
class VirtualDisplay {
 public:
  // Function-local static: the first caller starts Xvfb, later callers reuse it, and its
  // destructor stops it when the test program exits.
  static const std::string& name() {
    static VirtualDisplay display;
    return display.name_;
  }

 private:
  VirtualDisplay() {
    // Starting at 90 plus the pid modulo 300 spreads concurrent test programs apart: pid 12345
    // starts at 135 and tries upward to 999.
    for (int number = 90 + ::getpid() % 300; number < 1000; ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      // A socket or lock file means the number is in use or was left behind; either way it is
      // skipped.
      if (fs::exists(socket) || fs::exists(lock)) continue;
      const std::string display = ":" + std::to_string(number);
      std::vector<std::string> args = {"Xvfb",         display,     "-screen", "0",
                                       "1600x1000x24", "-nolisten", "tcp"};
      const pid_t pid =
          spawn_process({.argv = args, .stdout_file = "/dev/null", .stderr_file = "/dev/null"});
      // If Xvfb cannot be spawned at all, another number would not help, so the search stops and
      // reports failure below.
      if (pid < 0) break;
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      bool up = false;
      while (Clock::now() < deadline) {
        // Another test program may have started its own Xvfb on the same number a moment
        // earlier: the socket is then its, and this Xvfb is on its way out. The lock names the
        // server that holds the number.
        if (lock_holder(lock) == pid && accepts_connections(socket)) {
          up = true;
          break;
        }
        int status = 0;
        // WNOHANG keeps the loop polling while the server is still starting.
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // lost a race for the number
        std::this_thread::sleep_for(kPollTurn);
      }
      if (up) {
        pid_ = pid;
        name_ = display;
        return;
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Reached when every number up to 999 was skipped or failed, or spawning failed; name_ then
    // stays ":0".
    ADD_FAILURE() << "could not start Xvfb";
  }
  ~VirtualDisplay() {
    // pid_ is set only when a server came up, so a failed start kills nothing.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
  std::string name_ = ":0";
};

// Mode 0755 whatever the source's mode, so the copied program or script can run.
void copy_executable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
}

// Reads once before checking. On timeout it records a failure but still returns the last value
// read, so callers see what was there and must check it themselves.
template <class T>
T wait_until(const std::function<T()>& read, const std::function<bool(const T&)>& ready,
             const char* what) {
  const auto deadline = Clock::now() + kE2eDeadline;
  T last = read();
  while (!ready(last)) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting for " << what;
      return last;
    }
    std::this_thread::sleep_for(kPollTurn);
    last = read();
  }
  return last;
}

}  // namespace

// A missing file gives an empty list; a last line without a newline is still returned.
std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With setup_.program set, nothing is copied: start runs that program instead, and only the home,
// runtime and probe files are set up.
ShellInstall::ShellInstall(ShellSetup setup) : setup_(std::move(setup)) {
  const fs::path root = temp_.path();
  const fs::path source = ORIVANE_SOURCE_DIR;
  if (!setup_.program) {
    copy_executable(fs::path(ORIVANE_BINARY_DIR) / "orivane-e2e", root / "install/orivane-e2e");
    if (setup_.install_backend)
      copy_executable(source / "tests/helpers/e2e_backend.py", root / "install/backend/run_server");
    fs::copy(source / "tests/helpers/e2e_ui", root / "install/ui", fs::copy_options::recursive);
  }

  const fs::path home = temp_.make_dir("home");
  const fs::path runtime = temp_.make_dir("runtime");
  // Owner-only, as the XDG base directory rules require for XDG_RUNTIME_DIR.
  fs::permissions(runtime, fs::perms::owner_all);
  // The empty drive file exists from the start, so the program finds it before any drive call
  // appends to it.
  temp_.write("drive", "");
  if (setup_.data_dir_txt) {
    fs::create_directories(app_data_dir());
    // Written exactly as given, without a trailing newline.
    std::ofstream(app_data_dir() / "data_dir.txt", std::ios::binary) << *setup_.data_dir_txt;
  }

  const char* path = std::getenv("PATH");
  environment_ = {
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + runtime.string(),
      "DISPLAY=" + VirtualDisplay::name(),
      // Without a session bus nothing starts dbus-launch or accessibility daemons that outlive
      // the test.
      "DBUS_SESSION_BUS_ADDRESS=disabled:",
      "NO_AT_BRIDGE=1",
      "ORIVANE_TEST_PROBE=" + (root / "probe.json").string(),
      "ORIVANE_TEST_DRIVE=" + (root / "drive").string(),
      "ORIVANE_TEST_OPENED_URLS=" + (root / "opened").string(),
      "ORIVANE_TEST_PICK=" + setup_.pick,
      // A test that expects a download to be saved names a folder instead.
      "ORIVANE_TEST_SAVE=cancel",
      // Refused at once, so that update checks end quickly and without the network.
      "ORIVANE_TEST_UPDATE_ENDPOINT=https://127.0.0.1:1/latest.json",
      "E2E_BACKEND_RECORD=" + (root / "backend-record").string(),
  };
  // getenv answers the first entry of a name, so an override replaces the default in place.
  for (const auto& entry : setup_.environment) {
    // The name keeps its '=', so overriding PATH does not also drop a variable such as PATH_EXTRA
    // that merely starts with it.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment_, [&](const std::string& e) { return e.starts_with(name); });
    environment_.push_back(entry);
  }

  if (setup_.window_manager) {
    window_manager_ = spawn_process({.argv = {"openbox", "--sm-disable"},
                                     .environment = environment_,
                                     .stdin_file = "/dev/null",
                                     .stdout_file = root / "window-manager.log",
                                     .stderr_to_stdout = true});
    // EXPECT, not ASSERT: the constructor goes on, and the wait below reports what openbox and
    // wmctrl wrote.
    EXPECT_GT(window_manager_, 0) << "could not start openbox";
    // The manager has taken the screen once it names itself on the root window.
    const std::string manager = wait_until<std::string>(
        [&] { return run_on_display({"wmctrl", "-m"}); },
        [](const std::string& out) { return out.find("Name:") != std::string::npos; },
        "the window manager");
    // wait_until returns the last output even after giving up, so the name check is repeated here
    // to decide whether to print the logs.
    if (manager.find("Name:") == std::string::npos)
      ADD_FAILURE() << "openbox said: " << read_text(root / "window-manager.log")
                    << "\nwmctrl said: " << read_text(root / "x-client.log");
  }
}

ShellInstall::~ShellInstall() {
  // Only pids still in started_ are killed, since wait_for_exit removes those it has reaped; if
  // kill fails the pid is already gone and is not waited for.
  for (pid_t pid : started_) {
    if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
  if (window_manager_ > 0 && ::kill(window_manager_, SIGTERM) == 0)
    ::waitpid(window_manager_, nullptr, 0);
  // A fake backend ends when the killed program's pipe closes; wait for its last record line
  // so that the folder can go.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    auto lines = backend_record();
    std::size_t starts = 0, stops = 0;
    // Each line starting with "start" counts as a start and every other line as a stop; for
    // example, start, stop, start leaves one backend still running.
    for (auto& line : lines) (line.starts_with("start") ? starts : stops)++;
    if (starts == stops) break;
    std::this_thread::sleep_for(kPollTurn);
  }
}

pid_t ShellInstall::start(const std::vector<std::string>& args) {
  // Either the given program or the copy under install; every start appends to the same shell.log.
  std::string program =
      (setup_.program ? *setup_.program : temp_.path() / "install/orivane-e2e").string();
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = spawn_process({.argv = all,
                                   .environment = environment_,
                                   .working_dir = temp_.path(),
                                   .stdin_file = "/dev/null",
                                   .stdout_file = temp_.path() / "shell.log",
                                   .stderr_to_stdout = true});
  EXPECT_GE(pid, 0) << "could not start " << program;
  // Only pids that were actually spawned are recorded, for the destructor to kill and for
  // press_key to target.
  if (pid >= 0) started_.push_back(pid);
  return pid;
}

nlohmann::json ShellInstall::wait_for_page(
    const std::function<bool(const nlohmann::json&)>& ready) {
  const fs::path file = temp_.path() / "probe.json";
  return wait_until<nlohmann::json>(
      [&] {
        // Parsed without exceptions: a missing or half-written probe file gives a discarded value,
        // which becomes an empty object that never counts as ready.
        auto page = nlohmann::json::parse(read_text(file), nullptr, false);
        return page.is_discarded() ? nlohmann::json::object() : page;
      },
      [&](const nlohmann::json& page) { return !page.empty() && ready(page); }, "the page");
}

std::vector<std::string> ShellInstall::wait_for_backend_record(
    const std::function<bool(const std::vector<std::string>&)>& ready) {
  return wait_until<std::vector<std::string>>([&] { return backend_record(); }, ready,
                                              "the backend's record");
}

std::vector<std::string> ShellInstall::wait_for_shell_log(
    const std::function<bool(const std::vector<std::string>&)>& ready) {
  return wait_until<std::vector<std::string>>(
      [&] { return read_lines(temp_.path() / "shell.log"); }, ready, "the program's log");
}

// Ready at count or more lines, so the caller need not know which URLs came earlier.
std::vector<std::string> ShellInstall::wait_for_opened_urls(std::size_t count) {
  return wait_until<std::vector<std::string>>(
      [&] { return opened_urls(); },
      [count](const std::vector<std::string>& urls) { return urls.size() >= count; },
      "URLs handed to the browser");
}

void ShellInstall::drive(std::string_view script) {
  // One write, so the program never reads half a line.
  std::ofstream(temp_.path() / "drive", std::ios::app | std::ios::binary)
      << std::string(script) + "\n";
}

std::string ShellInstall::run_on_display(const std::vector<std::string>& argv) const {
  const fs::path out = temp_.path() / "x-client.out";
  // Removed first, so a command that writes nothing is not answered with an earlier command's
  // output.
  fs::remove(out);
  const pid_t pid = spawn_process({.argv = argv,
                                   .environment = environment_,
                                   .stdin_file = "/dev/null",
                                   .stdout_file = out,
                                   .stderr_file = temp_.path() / "x-client.log"});
  if (pid < 0) {
    ADD_FAILURE() << "could not start " << argv.front();
    return "";
  }
  const int code = wait_for_exit_code(pid);
  // A non-zero exit gives "", the same as no output, which the wait loops treat as not ready.
  return code == 0 ? read_text(out) : "";
}

std::string ShellInstall::window_of(pid_t pid) const {
  const std::string id = wait_until<std::string>(
      [&] {
        std::string found = run_on_display(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        // xdotool may list several windows, one per line; only the first is used.
        return found.substr(0, found.find('\n'));
      },
      [](const std::string& found) { return !found.empty(); }, "the program's window");
  return id;
}

void ShellInstall::press_key(std::string_view key) {
  // Targets the most recently started program still in started_; with none, -1 is passed as the
  // pid.
  const std::string window = window_of(started_.empty() ? -1 : started_.back());
  // --sync waits until the window has focus, so the key goes to it.
  run_on_display({"xdotool", "windowfocus", "--sync", window});
  run_on_display({"xdotool", "key", "--clearmodifiers", std::string(key)});
}

// Polls instead of blocking so that it can give up at kE2eDeadline.
std::optional<int> ShellInstall::wait_for_exit(pid_t pid) {
  const auto deadline = Clock::now() + kE2eDeadline;
  while (Clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Reaped now, so the destructor must not kill or wait for it again.
      std::erase(started_, pid);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Ended by a signal: no exit code.
      return std::nullopt;
    }
    // waitpid failed, for example because the pid is not this process's child: no exit code, and
    // no failure is recorded.
    if (done < 0) return std::nullopt;
    std::this_thread::sleep_for(kPollTurn);
  }
  ADD_FAILURE() << "the program did not end";
  return std::nullopt;
}

std::vector<std::string> ShellInstall::backend_record() const {
  return read_lines(temp_.path() / "backend-record");
}

std::vector<std::string> ShellInstall::opened_urls() const {
  return read_lines(temp_.path() / "opened");
}

fs::path ShellInstall::app_data_dir() const { return temp_.path() / "home/data/com.orivane.app"; }

nlohmann::json run_in_page(ShellInstall& shell, const std::string& key, const std::string& body) {
  // The key is JSON-encoded, so a key containing quotes still becomes a valid string literal in
  // the script.
  const std::string slot = "window.orivaneProbe[" + nlohmann::json(key).dump() + "]";
  // The body becomes an async function's body, so it can use await and must return its value; the
  // outcome lands in the slot as {value} or {rejection: message}.
  shell.drive("(async () => { try { " + slot + " = {value: await (async () => { " + body +
              " })()}; } catch (e) { " + slot + " = {rejection: String(e)}; } })()");
  // Ready once member(probe(p), key) is an object, which is the shape the slot written above
  // takes.
  nlohmann::json outcome = shell.wait_for_page([&](const nlohmann::json& p) {
    return member(probe(p), key.c_str()).is_object();
  })["probe"][key];
  // A rejection is returned as the whole {rejection: ...} object, so callers can tell it apart
  // from a value.
  if (outcome.contains("rejection")) return outcome;
  // An outcome with neither member gives null.
  return outcome.contains("value") ? outcome["value"] : nlohmann::json(nullptr);
}

}  // namespace orivane::testing
