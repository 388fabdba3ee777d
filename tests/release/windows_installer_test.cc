// The Windows installer (packaging/windows, NSIS) under Wine, in a Wine prefix of its own: a first
// install, then an update as the updater starts it (/S /UPDATE /R /ARGS ...), which replaces the
// files, registers the uninstaller and starts the installed program with the arguments. The
// program packed here is a stand-in that records its start (tests/helpers/windows_started.c).
// Each test starts from a copy of the prefix made for the build folder (support/wine_prefix.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/e2e_harness.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// A Unix path as Wine's Z: drive names it.
std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

class WindowsInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {kWine, "/usr/bin/makensis", "/usr/bin/x86_64-w64-mingw32-gcc"})
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/packages)";
    ASSERT_TRUE(copy_made_prefix(temp_.path(), temp_.path() / "wine.log"))
        << "Wine could not make a prefix: " << read_text(temp_.path() / "wine.log");
    environment_ =
        wine_environment(temp_.path(), {"E2E_RECORD=" + windows_path(temp_.path() / "record")});
  }
  void TearDown() override {
    if (!environment_.empty()) run({kWineServer, "-w"});
  }

  int run(const std::vector<std::string>& argv) {
    return wait_for_exit_code(spawn_process({.argv = argv,
                                             .environment = environment_,
                                             .stdin_file = "/dev/null",
                                             .stdout_file = temp_.path() / "wine.log",
                                             .stderr_to_stdout = true}));
  }

  // An installer of VERSION holding the stand-in program; ui/studio.html names the version. A test
  // build: /TEST-STOP=STEP ends a run at STEP as a kill would.
  fs::path installer(const std::string& version) {
    const fs::path out = temp_.path() / ("Orivane-" + version + "-windows-x86_64.exe");
    if (fs::exists(out)) return out;
    const fs::path layout = temp_.make_dir("layout-" + version);
    EXPECT_EQ(run({"x86_64-w64-mingw32-gcc", "-municode", "-mwindows", "-O1",
                   ORIVANE_SOURCE_DIR "/tests/helpers/windows_started.c", "-o",
                   (layout / "orivane.exe").string()}),
              0)
        << read_text(temp_.path() / "wine.log");
    temp_.write("layout-" + version + "/WebView2Loader.dll", "stand-in");
    temp_.write("layout-" + version + "/backend/run_server.exe", "stand-in");
    temp_.write("layout-" + version + "/ui/studio.html", version);
    EXPECT_EQ(run({ORIVANE_SOURCE_DIR "/packaging/windows/make-installer", "--version", version,
                   "--from", layout.string(), "--out", out.string(), "--test-hooks"}),
              0)
        << read_text(temp_.path() / "wine.log");
    return out;
  }

  fs::path installed() const {
    for (const auto& user : fs::directory_iterator(temp_.path() / "prefix/drive_c/users")) {
      const fs::path folder = user.path() / "AppData/Local/Programs/Orivane";
      if (fs::exists(folder)) return folder;
    }
    return {};
  }

  // The lines of the prefix's user registry from the key `key` to the next key; the registry is
  // written out once the Wine server has ended.
  std::vector<std::string> user_registry_key(const std::string& key) {
    run({kWineServer, "-w"});
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : read_lines(temp_.path() / "prefix/user.reg")) {
      if (line.starts_with("[")) inside = line.starts_with("[" + key + "]");
      if (inside) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> record(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kE2eDeadline;
    auto lines = read_lines(temp_.path() / "record");
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lines = read_lines(temp_.path() / "record");
    }
    return lines;
  }

  TempDir temp_;
  std::vector<std::string> environment_;
};

TEST_F(WindowsInstaller, InstallsPerUserAndAnUpdateStartsTheInstalledProgram) {
  ASSERT_EQ(run({kWine, installer("1.0.0").string(), "/S"}), 0)
      << read_text(temp_.path() / "wine.log");
  const fs::path folder = installed();
  ASSERT_FALSE(folder.empty()) << "nothing under %LOCALAPPDATA%\\Programs\\Orivane";
  for (const char* file : {"orivane.exe", "WebView2Loader.dll", "backend/run_server.exe",
                           "ui/studio.html", "uninstall.exe"})
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.0.0");
  EXPECT_FALSE(fs::exists(temp_.path() / "record"));  // no /R: nothing started

  // As the updater starts it.
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/UPDATE", "/R", "/ARGS", "a b", "c"}),
            0)
      << read_text(temp_.path() / "wine.log");
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
  // The version replaced is kept beside it until the new one has started.
  EXPECT_EQ(read_text(folder.string() + ".old/ui/studio.html"), "1.0.0");
  EXPECT_FALSE(fs::exists(folder.string() + ".new"));
  const auto started = record(1);
  ASSERT_EQ(started.size(), 1u) << read_text(temp_.path() / "record");
  EXPECT_THAT(started[0], HasSubstr("AppData\\Local\\Programs\\Orivane\\orivane.exe ["));
  EXPECT_TRUE(started[0].ends_with("[\"a b\" c]")) << started[0];

  const auto uninstall = user_registry_key(
      "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Orivane");
  std::string text;
  for (const auto& line : uninstall) text += line + "\n";
  EXPECT_THAT(text, HasSubstr("\"DisplayVersion\"=\"1.1.0\""));
  EXPECT_THAT(text, HasSubstr("\"UninstallString\"=\"\\\"C:\\\\users\\\\"));
  EXPECT_THAT(text,
              HasSubstr("\\\\AppData\\\\Local\\\\Programs\\\\Orivane\\\\uninstall.exe\\\"\""));
  EXPECT_THAT(user_registry_key("Software\\\\Orivane"),
              Contains(HasSubstr("\"InstallDir\"=\"C:\\\\users\\\\")));
  bool shortcut = false;
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path() / "prefix/drive_c/users"))
    shortcut |= entry.path().filename() == "Orivane.lnk" &&
                entry.path().string().find("Start Menu/Programs") != std::string::npos;
  EXPECT_TRUE(shortcut) << "no Start-menu entry";
}

// The names under `folder`, relative, sorted ("" when it does not exist).
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WindowsInstaller, FilesOfTheUserOutliveInstallUpdateAndUninstall) {
  // A folder of the user's own is refused, with the reason, and left as it was; so is a folder
  // of the user's that stands where the installer stages (<folder>.new).
  const fs::path novel = temp_.make_dir("MyNovel");
  temp_.write("MyNovel/chapters/01.txt", "chapter one");
  temp_.write("MyNovel/notes.txt", "notes");
  const auto novel_before = tree(novel);
  EXPECT_NE(run({kWine, installer("1.0.0").string(), "/S", "/D=" + windows_path(novel)}), 0);
  EXPECT_EQ(tree(novel), novel_before);
  EXPECT_FALSE(fs::exists(novel.string() + ".new"));
  EXPECT_FALSE(fs::exists(novel.string() + ".old"));

  const fs::path folder = temp_.path() / "Apps/Orivane";
  temp_.write("Apps/Orivane.new/draft.txt", "a draft");
  EXPECT_NE(run({kWine, installer("1.0.0").string(), "/S", "/D=" + windows_path(folder)}), 0);
  EXPECT_EQ(read_text(temp_.path() / "Apps/Orivane.new/draft.txt"), "a draft");
  fs::rename(temp_.path() / "Apps/Orivane.new", temp_.path() / "Apps/drafts");

  // An install into a new folder; the user then keeps files there too. An update (which finds
  // the folder in the registry) and the uninstaller leave them, and nothing else.
  ASSERT_EQ(run({kWine, installer("1.0.0").string(), "/S", "/D=" + windows_path(folder)}), 0)
      << read_text(temp_.path() / "wine.log");
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.0.0");
  temp_.write("Apps/Orivane/notes.txt", "notes");
  temp_.write("Apps/Orivane/chapters/01.txt", "chapter one");
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/UPDATE"}), 0)
      << read_text(temp_.path() / "wine.log");
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
  EXPECT_EQ(read_text(folder / "notes.txt"), "notes");
  EXPECT_EQ(read_text(folder / "chapters/01.txt"), "chapter one");
  EXPECT_EQ(read_text(folder.string() + ".old/ui/studio.html"), "1.0.0");  // kept for going back
  EXPECT_FALSE(fs::exists(folder.string() + ".new"));

  ASSERT_EQ(run({kWine, (folder / "uninstall.exe").string(), "/S"}), 0);
  run({kWineServer, "-w"});  // the uninstaller runs on from a copy of itself
  EXPECT_THAT(tree(folder), ::testing::ElementsAre("chapters", "chapters/01.txt", "notes.txt"));
  EXPECT_FALSE(fs::exists(folder.string() + ".old"));
  EXPECT_EQ(read_text(temp_.path() / "Apps/drafts/draft.txt"), "a draft");

  // Uninstalled from a folder of its own, the folder goes too.
  const fs::path own = temp_.path() / "Own/Orivane";
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/D=" + windows_path(own)}), 0);
  ASSERT_EQ(run({kWine, (own / "uninstall.exe").string(), "/S"}), 0);
  run({kWineServer, "-w"});
  EXPECT_FALSE(fs::exists(own));
}

// A copy left by an installer from before the marker: no marker and no list, only its files and
// this user's registration of the folder. An update takes it over and keeps what the user added;
// the same files in a folder the registration does not name are still the user's.
TEST_F(WindowsInstaller, AnUpdateTakesOverACopyFromBeforeTheMarkerThatTheRegistryNames) {
  for (const std::string root : {"Apps/Orivane/", "Copies/Orivane/"}) {
    for (const char* file : {"orivane.exe", "uninstall.exe", "WebView2Loader.dll",
                             "backend/run_server.exe", "ui/studio.html"})
      temp_.write(root + file, "earlier");
    temp_.write(root + "notes.txt", "notes");
  }
  const fs::path folder = temp_.path() / "Apps/Orivane";
  const fs::path copy = temp_.path() / "Copies/Orivane";
  struct Value {
    const char* key;
    const char* name;
  };
  for (const Value& value :
       {Value{"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orivane",
              "InstallLocation"},
        Value{"HKCU\\Software\\Orivane", "InstallDir"}})
    ASSERT_EQ(run({kWine, "reg", "add", value.key, "/v", value.name, "/d", windows_path(folder),
                   "/f"}),
              0)
        << read_text(temp_.path() / "wine.log");

  const auto copy_before = tree(copy);
  EXPECT_NE(run({kWine, installer("1.1.0").string(), "/S", "/D=" + windows_path(copy)}), 0);
  EXPECT_EQ(tree(copy), copy_before);
  EXPECT_FALSE(fs::exists(copy.string() + ".new"));

  // As the updater starts it: the folder comes from the registry.
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/UPDATE"}), 0)
      << read_text(temp_.path() / "wine.log");
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
  EXPECT_EQ(read_text(folder / "notes.txt"), "notes");
  EXPECT_NE(read_text(folder / "uninstall.exe"), "earlier");
  EXPECT_FALSE(fs::exists(folder.string() + ".old"));
  EXPECT_FALSE(fs::exists(folder.string() + ".new"));

  // The uninstaller is now this one: it leaves the user's file.
  ASSERT_EQ(run({kWine, (folder / "uninstall.exe").string(), "/S"}), 0);
  run({kWineServer, "-w"});
  EXPECT_THAT(tree(folder), ::testing::ElementsAre("notes.txt"));
}

TEST_F(WindowsInstaller, ASwapCutOffAnywhereIsFinishedOrUndoneByTheNextRun) {
  const fs::path folder = temp_.path() / "Apps/Orivane";
  const std::string target = "/D=" + windows_path(folder);
  struct Case {
    const char* stop;         // where the update is cut off
    bool stage_incomplete;    // the staged folder then reads as not yet filled
    const char* after_next;   // the version in the folder once the next run has started
  };
  const Case cases[] = {
      {"staged", false, "1.0.0"},
      {"aside", false, "1.1.0"},   // finished: the new folder was complete
      {"aside", true, "1.0.0"},    // undone: the old version comes back
      {"swapped", false, "1.1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stop) + (c.stage_incomplete ? " (incomplete)" : ""));
    ASSERT_EQ(run({kWine, installer("1.0.0").string(), "/S", target}), 0);
    run({kWine, installer("1.1.0").string(), "/S", "/UPDATE", "/TEST-STOP=" + std::string(c.stop),
         target});
    // Either a program stands at the Start-menu link's target, or the previous one is set aside
    // whole, marked as an install.
    const fs::path aside = folder.string() + ".old";
    EXPECT_TRUE(fs::exists(folder / "orivane.exe") ||
                (fs::exists(aside / "orivane.exe") && fs::exists(aside / ".orivane-install")));
    if (c.stage_incomplete) temp_.write("Apps/Orivane.new/.orivane-install", "staging\r\n");

    // The next run mends the folder before anything else it does.
    run({kWine, installer("1.1.0").string(), "/S", "/TEST-STOP=recovered", target});
    EXPECT_EQ(read_text(folder / "ui/studio.html"), c.after_next);
    EXPECT_TRUE(fs::exists(folder / "orivane.exe"));

    ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", target}), 0)
        << read_text(temp_.path() / "wine.log");
    EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
    EXPECT_TRUE(fs::exists(aside / ".orivane-version"));  // the version replaced, kept whole
    EXPECT_TRUE(fs::exists(aside / "orivane.exe"));
    EXPECT_FALSE(fs::exists(folder.string() + ".new"));
  }
}

// The program's two requests to the uninstaller of the new version: going back to the version the
// update kept (it comes back, the new one's files go, the user's files stay, the kept program
// starts), and removing the kept version once the new one has started. A folder beside the install
// that the installer did not mark is neither.
TEST_F(WindowsInstaller, TheKeptVersionComesBackOrIsRemovedOnTheProgramsRequest) {
  const fs::path folder = temp_.path() / "Apps/Orivane";
  const fs::path kept = folder.string() + ".old";
  const std::string target = "/D=" + windows_path(folder);
  ASSERT_EQ(run({kWine, installer("1.0.0").string(), "/S", target}), 0)
      << read_text(temp_.path() / "wine.log");
  temp_.write("Apps/Orivane/notes.txt", "notes");
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/UPDATE"}), 0)
      << read_text(temp_.path() / "wine.log");
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
  EXPECT_EQ(read_text(folder / "notes.txt"), "notes");  // with the version in use
  EXPECT_EQ(read_text(folder / ".orivane-version"), "1.1.0\n");
  EXPECT_EQ(read_text(kept / "ui/studio.html"), "1.0.0");
  EXPECT_EQ(read_text(kept / ".orivane-version"), "1.0.0\n");
  EXPECT_FALSE(fs::exists(kept / "notes.txt"));

  // 1.1.0 did not start: back to 1.0.0.
  ASSERT_EQ(run({kWine, (folder / "uninstall.exe").string(), "/S", "/GO-BACK"}), 0);
  run({kWineServer, "-w"});  // the uninstaller runs on from a copy of itself
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.0.0");
  EXPECT_EQ(read_text(folder / ".orivane-version"), "1.0.0\n");
  EXPECT_EQ(read_text(folder / "notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(folder.string() + ".new"));
  const auto started = record(1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_THAT(started[0], HasSubstr("Apps\\Orivane\\orivane.exe ["));
  std::string registered;
  for (const auto& line : user_registry_key(
           "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Orivane"))
    registered += line + "\n";
  EXPECT_THAT(registered, HasSubstr("\"DisplayVersion\"=\"1.0.0\""));

  // 1.1.0 again, which starts: the kept 1.0.0 goes.
  ASSERT_EQ(run({kWine, installer("1.1.0").string(), "/S", "/UPDATE"}), 0)
      << read_text(temp_.path() / "wine.log");
  ASSERT_EQ(read_text(kept / "ui/studio.html"), "1.0.0");
  ASSERT_EQ(run({kWine, (folder / "uninstall.exe").string(), "/S", "/REMOVE-PREVIOUS"}), 0);
  run({kWineServer, "-w"});
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0");
  EXPECT_EQ(read_text(folder / "notes.txt"), "notes");

  // A folder of that name that the installer did not mark stays as it is, and going back to it
  // changes nothing (the version in the folder is started again).
  temp_.write("Apps/Orivane.old/orivane.exe", "mine");
  temp_.write("Apps/Orivane.old/.orivane-version", "0.9.0\n");
  temp_.write("Apps/Orivane.old/ui/studio.html", "mine");
  const auto mine = tree(kept);
  for (const char* request : {"/GO-BACK", "/REMOVE-PREVIOUS"}) {
    run({kWine, (folder / "uninstall.exe").string(), "/S", request});
    run({kWineServer, "-w"});
    EXPECT_EQ(tree(kept), mine) << request;
    EXPECT_EQ(read_text(folder / "ui/studio.html"), "1.1.0") << request;
  }
}

}  // namespace
}  // namespace orivane::testing
