// Figures for the pure script builders and the stories-folder steps a start or a choice pays for.
// Prints one line per figure; never run by the tests.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/scripts.h"
#include "platform/files.h"
#include "stories/prepare_folder.h"
#include "stories/resolve_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times only the loop of calls, not any setup done before it, and divides the steady-clock span by
// the count; calls must be positive, since zero gives 0.0/0, a NaN.
template <class F>
double microseconds_per_call(int calls, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / calls;
}

}  // namespace

int main() {
  namespace app = orivane::app;
  namespace platform = orivane::platform;
  namespace stories = orivane::stories;

  // A long start-up message: Arabic text with line breaks, quotes and controls.
  std::string message;
  while (message.size() < (1u << 20)) message += "مجلد القصص \"x\\y\"\n\t\x01 تعذّر ";
  // Each timed call adds its result to sink, so the measured work has a visible use; main exits
  // with 1 if sink is still zero.
  std::size_t sink = 0;
  const double encode_us =
      microseconds_per_call(50, [&] { sink += app::json_string_literal(message).size(); });
  // Bytes divided by microseconds per call equals MB per second; for example, a 1,048,576-byte
  // message encoded in 1000 us reads as about 1049 MB/s.
  std::printf("json_string_literal: %.1f MB/s on a %zu-byte message\n",
              static_cast<double>(message.size()) / encode_us, message.size());

  // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created directory's
  // path; if it fails, main ends with status 1.
  std::string pattern = (std::filesystem::temp_directory_path() / "orivane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path root = pattern;
  const auto app_data = root / "app";
  platform::UserFolders folders;
  folders.profile = root / "home";
  folders.documents = root / "home" / "OneDrive - Example" / "Documents";
  (void)platform::make_directories(app_data);

  // Timed before write_data_dir_file has run under app_data, so each of the 2000 calls sees only
  // the default folder, which make_directories has just created.
  const double default_us = microseconds_per_call(
      2000, [&] { sink += stories::resolve_data_dir(app_data, folders).has_value(); });
  std::printf("resolve_data_dir (default folder, exists): %.1f us\n", default_us);

  (void)stories::write_data_dir_file(app_data, root / "stories");
  // The same call, timed again after root/stories was written for app_data.
  const double remembered_us = microseconds_per_call(
      2000, [&] { sink += stories::resolve_data_dir(app_data, folders).has_value(); });
  std::printf("resolve_data_dir (remembered folder): %.1f us\n", remembered_us);

  (void)platform::make_directories(root / "picked");
  const double prepare_us = microseconds_per_call(
      500, [&] { sink += stories::prepare_data_folder(root / "picked").has_value(); });
  std::printf("prepare_data_folder (empty folder, write check): %.1f us\n", prepare_us);

  // All 200 calls rewrite the same file with the same folder, so the figure is for repeated
  // overwrites.
  const double write_us = microseconds_per_call(
      200, [&] { sink += stories::write_data_dir_file(app_data, root / "stories").has_value(); });
  std::printf("write_data_dir_file (atomic, synced): %.1f us\n", write_us);

  // The error_code overload keeps a failed removal from throwing; the exit status still depends
  // only on sink.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return sink == 0 ? 1 : 0;
}
