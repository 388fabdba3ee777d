// Runs the Windows test build of the program (orivane-e2e.exe) for real, in a real WebView2
// window: from a temporary install folder with the fake backend and the test pages beside it,
// with a temporary application data folder. Tests read back what the page shows through the
// test build's probe file and act on the page through its drive file, as on Linux.
//
// Everything it installs is found beside the test program itself (the test folder that
// scripts/package-windows --tests lays out, or the same folder in the build tree).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace orivane::testing {

// The test program's own folder: the test build, the loader, the fake backend, the pages and the
// update case's fixture.
std::filesystem::path battery_folder();

// How long a test waits for something the program is expected to do. It only keeps a broken
// program from hanging the run; no test measures time with it.
inline constexpr std::chrono::seconds kRealWindowDeadline{90};

// Why no real WebView2 window can be made on this machine, or nothing when a WebView2 Runtime is
// installed: the answer of GetAvailableCoreWebView2BrowserVersionString through the loader DLL
// that ships with the program.
std::optional<std::string> webview2_runtime_missing();

struct RealShellSetup {
  // Written to data_dir.txt before the start; by default a fresh folder of the test, so that no
  // run ever creates the default stories folder in the user's documents.
  std::optional<std::string> data_dir_txt{};
  // What the scripted folder picker answers: "cancel" or a folder.
  std::string pick = "cancel";
  // Added to the program's environment, over the defaults.
  std::vector<std::pair<std::string, std::string>> environment{};
};

// One started copy of the program.
struct ShellProcess {
  void* handle = nullptr;
  unsigned long id = 0;
};

class RealShell {
 public:
  explicit RealShell(RealShellSetup setup = {});
  // Ends every copy started here that still runs (its backend goes with it, in its job object).
  ~RealShell();
  RealShell(const RealShell&) = delete;
  RealShell& operator=(const RealShell&) = delete;

  // Starts the program with `args`; every start shares this install and application data.
  ShellProcess start(const std::vector<std::string>& args = {});
  // The exit code of `process`, or nothing when it did not end before the deadline.
  std::optional<unsigned long> wait_for_exit(const ShellProcess& process);
  bool running(const ShellProcess& process) const;

  // The page as the probe last saw it, once `ready` holds for it. Fails the test (and returns
  // the last probe) when the deadline passes.
  nlohmann::json wait_for_page(const std::function<bool(const nlohmann::json&)>& ready);
  std::vector<std::string> wait_for_opened_urls(std::size_t count);
  // Evaluates `script` (one line) in the page, as a user's action; "#close-window" closes the
  // window as its close button does.
  void drive(std::string_view script);

  std::vector<std::string> backend_record() const;
  std::vector<std::string> opened_urls() const;
  std::filesystem::path app_data_dir() const;
  std::string stories_dir() const { return stories_dir_; }

 private:
  TempDir temp_;
  std::vector<std::pair<std::wstring, std::wstring>> environment_;
  std::vector<ShellProcess> started_;
  std::string stories_dir_;
};

// A path as the program writes it: UTF-8.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace orivane::testing
