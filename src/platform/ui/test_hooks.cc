// The test build's seams, the same on every toolkit; see the header.
#include "platform/ui/test_hooks.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/ui/event_loop.h"
#include "platform/ui/fatal_report.h"

namespace orivane::platform::ui::test_hooks {
namespace {

// Answers without a dialog: the text "cancel" gives an empty optional (no folder chosen), and any
// other text gives that text read as a UTF-8 path.
class ScriptedFolderPicker final : public FolderPicker {
 public:
  explicit ScriptedFolderPicker(std::string answer) : answer_(std::move(answer)) {}
  Result<std::optional<Path>> pick_folder(std::string_view) override {
    if (answer_ == "cancel") return std::optional<Path>{};
    return std::optional<Path>(path_from_utf8(answer_));
  }

 private:
  std::string answer_;
};

class ScriptedSaveDialog final : public SaveDialog {
 public:
  explicit ScriptedSaveDialog(std::string answer) : answer_(std::move(answer)) {}
  // The chosen path is the scripted folder joined with the offered name; for example, an answer of
  // "/tmp/out" and a suggested name "a.zip" give "/tmp/out/a.zip", while "cancel" gives nullopt.
  void choose_save_path(std::string_view, std::string_view suggested_name,
                        std::function<void(std::optional<Path>)> done) override {
    std::optional<Path> chosen;
    if (answer_ != "cancel") chosen = path_from_utf8(answer_) / path_from_utf8(suggested_name);
    // As the real dialog does, the answer comes later, from the main loop.
    post_to_main([done = std::move(done), chosen = std::move(chosen)] { done(chosen); });
  }

 private:
  std::string answer_;
};

// Nothing when the variable is unset or empty, as `variable` reports it; otherwise its value read
// as a UTF-8 path.
std::optional<Path> path_variable(std::string_view name) {
  auto value = variable(name);
  if (!value) return std::nullopt;
  return path_from_utf8(*value);
}

// Each field is null when its element or `window.orivaneProbe` is missing, so one script serves
// the status page and test pages alike; it returns a single JSON object as text, which `tick`
// extends before its closing brace.
constexpr char kProbeScript[] = R"JS((() => {
  const msg = document.getElementById('msg');
  const pick = document.getElementById('pick');
  const restart = document.getElementById('restart');
  return JSON.stringify({
    url: location.href,
    msg: msg ? msg.textContent : null,
    msg_class: msg ? msg.className : null,
    pick_hidden: pick ? pick.hidden : null,
    restart_hidden: restart ? restart.hidden : null,
    probe: window.orivaneProbe === undefined ? null : window.orivaneProbe,
  });
})())JS";

// A drive line that is no script: the user closes the window.
constexpr std::string_view kCloseWindowLine = "#close-window";

// State shared by `start_page_probe` and every tick: `drive_lines_done` counts the complete drive
// lines already handled, `last` is the record last written, and `busy` is true while a probe
// evaluation is pending.
struct Probe {
  WebWindow* window;
  Path probe_file;
  std::optional<Path> drive_file;
  std::size_t drive_lines_done = 0;
  std::string last;
  bool busy = false;
};

// The drive file is opened again on each tick, and the lines counted in `drive_lines_done` are
// skipped, so each appended line runs once.
void drive(Probe& probe) {
  if (!probe.drive_file) return;
  std::ifstream in(*probe.drive_file);
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    if (index++ < probe.drive_lines_done) continue;
    // `getline` sets eof only on a last line with no newline, so that line is left uncounted and
    // is read again on a later tick once it is complete.
    if (in.eof()) break;  // a line still being written
    probe.drive_lines_done = index;
    // The close line is counted before the return; any lines after it wait for a later tick, which
    // stops once the window is gone.
    if (line == kCloseWindowLine) {
      probe.window->request_close();
      return;
    }
    if (!line.empty()) probe.window->evaluate_for_text(line, [](std::string) {});
  }
}

// One turn of the probe; false once the window is gone.
bool tick(Probe* probe) {
  if (!probe->window->alive()) return false;
  drive(*probe);
  // Only one probe evaluation is pending at a time, but drive lines still run on every tick.
  if (probe->busy) return true;
  probe->busy = true;
  // The native counts are spliced in before the comparison, so a change in menus or tray icons
  // alone also writes a new record.
  probe->window->evaluate_for_text(kProbeScript, [probe](std::string text) {
    probe->busy = false;
    // The page's menus that exist in the window layer, beside what the page shows.
    if (text.size() > 2 && text.back() == '}')
      text.insert(text.size() - 1,
                  ",\"native_menus\":" + std::to_string(live_native_menus()) +
                      ",\"native_tray_icons\":" + std::to_string(live_native_tray_icons()) +
                      ",\"open_menu_items\":" + nlohmann::json(open_menu_items()).dump());
    // A failed evaluation gives "" and writes nothing; otherwise only a changed record is written,
    // replacing the whole file.
    if (text.empty() || text == probe->last) return;
    probe->last = text;
    (void)write_file_atomically(probe->probe_file, text);
  });
  return true;
}

}  // namespace

std::unique_ptr<FolderPicker> scripted_folder_picker() {
  auto answer = variable("ORIVANE_TEST_PICK");
  if (!answer) return nullptr;
  return std::make_unique<ScriptedFolderPicker>(*answer);
}

std::unique_ptr<SaveDialog> scripted_save_dialog() {
  auto answer = variable("ORIVANE_TEST_SAVE");
  if (!answer) return nullptr;
  return std::make_unique<ScriptedSaveDialog>(*answer);
}

std::function<void(const std::string&)> url_recorder() {
  auto file = path_variable("ORIVANE_TEST_OPENED_URLS");
  if (!file) return {};
  return [file = *file](const std::string& url) { (void)append_to_file(file, url + "\n"); };
}

std::function<void(std::string_view)> fatal_report_recorder() {
  auto file = path_variable("ORIVANE_TEST_FATAL_REPORT");
  if (!file) return {};
  return [file = *file](std::string_view message) {
    (void)append_to_file(file, fatal_report_record(message) + "\n");
  };
}

std::optional<Path> app_data_root() { return path_variable("ORIVANE_TEST_APP_DATA"); }

// Polls every 20 ms for up to 20 s. A failure to check the file counts as the file being absent,
// and the failure text is returned whether or not the file appeared.
std::optional<std::string> window_failure() {
  if (auto file = path_variable("ORIVANE_TEST_WINDOW_AFTER")) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ignored;
    while (!std::filesystem::exists(*file, ignored) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return variable("ORIVANE_TEST_WINDOW_FAILURE");
}

std::optional<std::string> program_folder_failure() {
  return variable("ORIVANE_TEST_NO_PROGRAM_FOLDER");
}

std::optional<Path> extra_ca_file() { return path_variable("ORIVANE_TEST_CA_FILE"); }
std::optional<std::string> update_endpoint() { return variable("ORIVANE_TEST_UPDATE_ENDPOINT"); }
std::optional<std::string> update_pubkey() { return variable("ORIVANE_TEST_UPDATE_PUBKEY"); }

void start_page_probe(WebWindow& window) {
  auto file = path_variable("ORIVANE_TEST_PROBE");
  if (!file) return;
  auto* probe = new Probe{&window, *file, {}, 0, {}, false};  // lives as long as the window
  if (auto drive_file = path_variable("ORIVANE_TEST_DRIVE")) {
    probe->drive_file = *drive_file;
    // Lines written for an earlier run of the program (before a restart) were done by that run.
    std::ifstream in(*probe->drive_file);
    // A partial last line is not counted here, so it runs once its newline arrives.
    std::string line;
    while (std::getline(in, line) && !in.eof()) ++probe->drive_lines_done;
  }
  // `tick` answers false once the window is gone, which ends the 100 ms calls.
  every_100_ms([probe] { return tick(probe); });
}

}  // namespace orivane::platform::ui::test_hooks
