// The kept previous version of a Windows install, on real folders laid out as the NSIS installer
// lays them out: found only where the installer marked it, and its removal asked of the install's
// own uninstaller (a fake one here, which writes down what it was asked).
#include "platform/kept_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/temp_dir.h"
#include "support/windows_process.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// <temp>\Orivane holds the version in use; <temp>\Orivane.old the one its update kept.
struct Install {
  explicit Install(const testing::TempDir& temp) : folder(temp.path() / "Orivane") {
    temp.write("Orivane/.orivane-install", "installed\r\n");
    temp.write("Orivane/.orivane-version", "1.1.0\n");
    temp.write("Orivane/orivane.exe", "program");
    fs::copy_file(testing::helper_program("fake_installer.exe"), folder / "uninstall.exe");
    temp.write("Orivane.old/.orivane-install", "installed\r\n");
    temp.write("Orivane.old/.orivane-files", "");
    temp.write("Orivane.old/.orivane-version", "1.0.0\n");
    temp.write("Orivane.old/orivane.exe", "program");
  }
  fs::path kept() const { return folder.string() + ".old"; }
  fs::path folder;
};

TEST(WindowsKeptInstall, TheInstallersKeptVersionIsFound) {
  testing::TempDir temp;
  Install install(temp);
  auto kept = make_kept_installs(install.folder)->find();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->folder, install.kept());
  EXPECT_EQ(kept->version_marker, "1.0.0\n");
}

TEST(WindowsKeptInstall, NothingIsFoundWithoutTheInstallersMarks) {
  struct Case {
    const char* what;
    std::function<void(const testing::TempDir&, const Install&)> change;
  };
  const Case cases[] = {
      {"the kept folder has no marker",
       [](auto&, auto& i) { fs::remove(i.kept() / ".orivane-install"); }},
      {"the kept folder is still being filled",
       [](auto& t, auto&) { t.write("Orivane.old/.orivane-install", "staging\r\n"); }},
      {"the kept folder has no version",
       [](auto&, auto& i) { fs::remove(i.kept() / ".orivane-version"); }},
      {"the kept folder has no program",
       [](auto&, auto& i) { fs::remove(i.kept() / "orivane.exe"); }},
      {"the install folder has no marker",
       [](auto&, auto& i) { fs::remove(i.folder / ".orivane-install"); }},
      {"the install has no uninstaller to ask",
       [](auto&, auto& i) { fs::remove(i.folder / "uninstall.exe"); }},
      {"nothing was kept", [](auto&, auto& i) { fs::remove_all(i.kept()); }},
  };
  for (const Case& c : cases) {
    testing::TempDir temp;
    Install install(temp);
    c.change(temp, install);
    EXPECT_FALSE(make_kept_installs(install.folder)->find()) << c.what;
  }
}

TEST(WindowsKeptInstall, RemovingAsksTheInstallsUninstaller) {
  testing::TempDir temp;
  Install install(temp);
  auto kept_installs = make_kept_installs(install.folder);
  auto kept = kept_installs->find();
  ASSERT_TRUE(kept);
  auto removed = kept_installs->remove(*kept);
  ASSERT_TRUE(removed) << removed.error().message;
  const fs::path received = install.folder / "received.txt";
  // Read once it has content: Wine may show the renamed file a moment before it can be read.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (testing::read_text(received).empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(testing::read_text(received), "/S\n/REMOVE-PREVIOUS\n");

  // A kept folder that changed since it was found is not asked about.
  temp.write("Orivane.old/.orivane-version", "0.9.0\n");
  fs::remove(received);
  EXPECT_FALSE(kept_installs->remove(*kept));
  bool started = false;
  EXPECT_FALSE(kept_installs->go_back(*kept, [&] { started = true; }).message.empty());
  EXPECT_FALSE(started);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(received));
}

}  // namespace
}  // namespace orivane::platform
