// The URL opener against a real GIO lookup: a copy of this program, started with a private XDG
// environment whose default handler for every scheme is a small recording script, opens a list of
// URLs; the script writes down each one that reached it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/program_arguments.h"
#include "platform/url_opener.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::platform {
namespace {

using orivane::testing::spawn_process;
using orivane::testing::TempDir;
using orivane::testing::wait_for_exit_code;

bool run_helper_if_asked() {
  if (!std::getenv("ORIVANE_OPEN_URL_HELPER")) return false;
  const std::vector<std::string> urls = program_arguments();
  for (std::size_t i = 1; i < urls.size(); ++i) open_url(urls[i]);
  std::_Exit(0);
}
[[maybe_unused]] const bool helper_ran = run_helper_if_asked();

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OpenUrl, HandsWebAddressesToTheDefaultHandlerAndDropsOtherSchemes) {
  TempDir temp;
  const auto log = temp.path() / "opened.txt";
  const auto recorder =
      temp.write("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.native() + "'\n");
  ::chmod(recorder.c_str(), 0755);
  const std::string schemes[] = {"http", "https", "mailto", "file", "javascript", "ftp"};
  std::string mime_types, defaults = "[Default Applications]\n";
  for (const auto& scheme : schemes) {
    mime_types += "x-scheme-handler/" + scheme + ";";
    defaults += "x-scheme-handler/" + scheme + "=recorder.desktop\n";
  }
  mime_types += "text/plain;";
  defaults += "text/plain=recorder.desktop\n";
  temp.write("data/applications/recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.native() +
                 " %u\nMimeType=" + mime_types + "\nNoDisplay=true\n");
  temp.write("config/mimeapps.list", defaults);
  temp.write("data/applications/mimeapps.list", defaults);
  const auto note = temp.write("note.txt", "a local file\n");

  const std::vector<std::string> opened{"https://example.com/path?q=a%20b&x=1#part",
                                        "HTTP://Example.com:8080/"};
  const std::vector<std::string> dropped{"mailto:someone@example.com", "file://" + note.native(),
                                         "javascript:alert(1)", "ftp://example.com/", "https:"};
  // The refused ones go first, so that any of them that slipped through is recorded before the
  // last allowed one is.
  std::vector<std::string> argv_text{"helper"};
  argv_text.insert(argv_text.end(), dropped.begin(), dropped.end());
  argv_text.insert(argv_text.end(), opened.begin(), opened.end());
  std::vector<std::string> env_text{
      "ORIVANE_OPEN_URL_HELPER=1",
      "HOME=" + temp.path().native(),
      "XDG_CONFIG_HOME=" + (temp.path() / "config").native(),
      "XDG_DATA_HOME=" + (temp.path() / "data").native(),
      "XDG_CONFIG_DIRS=" + (temp.path() / "none").native(),
      "XDG_DATA_DIRS=" + (temp.path() / "none").native(),
      "DBUS_SESSION_BUS_ADDRESS=disabled:",
      "PATH=/usr/bin:/bin",
  };
  // argv[0] is the test program itself, started again as the helper.
  argv_text[0] = std::filesystem::read_symlink("/proc/self/exe").native();
  const pid_t pid = spawn_process({.argv = argv_text, .environment = env_text});
  ASSERT_GE(pid, 0);
  ASSERT_EQ(wait_for_exit_code(pid), 0);

  // The handlers run on their own after the opener returns; wait for both allowed URLs.
  std::vector<std::string> recorded;
  for (int turn = 0; turn < 300 && recorded.size() < opened.size(); ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    recorded = lines_of(orivane::testing::read_text(log));
  }
  std::sort(recorded.begin(), recorded.end());
  auto expected = opened;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected);
}

}  // namespace
}  // namespace orivane::platform
