// The kept previous version of a Linux install, on real folders laid out as the installer lays
// them out: found only where the installer put and marked it, and removed without touching
// anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/kept_install.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// <install>/versions/1.1.0.bbbbbb is running and current; 1.0.0.aaaaaa is kept as previous.
struct Install {
  explicit Install(const TempDir& temp) : root(temp.path() / "install") {
    temp.write("install/.orivane-install", "");
    for (const char* name : {"1.0.0.aaaaaa", "1.1.0.bbbbbb"}) {
      const std::string folder = std::string("install/versions/") + name;
      temp.write(folder + "/.orivane-version", std::string(name).substr(0, 5) + "\n");
      temp.write(folder + "/orivane", "#!/bin/sh\n");
      fs::permissions(root / "versions" / name / "orivane", fs::perms::owner_all);
      temp.write(folder + "/ui/studio.html", "<p>");
    }
    fs::create_symlink("versions/1.1.0.bbbbbb", root / "current");
    fs::create_symlink("versions/1.0.0.aaaaaa", root / "previous");
  }
  fs::path running() const { return root / "versions/1.1.0.bbbbbb"; }
  fs::path kept() const { return root / "versions/1.0.0.aaaaaa"; }
  void relink(const char* link, const std::string& target) const {
    fs::remove(root / link);
    fs::create_symlink(target, root / link);
  }
  fs::path root;
};

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(KeptInstall, TheInstallersKeptVersionIsFound) {
  TempDir temp;
  Install install(temp);
  auto kept = platform::make_kept_installs(install.running())->find();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->folder, install.kept());
  EXPECT_EQ(kept->version_marker, "1.0.0\n");
}

// Anything short of the installer's own layout and marks offers nothing.
TEST(KeptInstall, NothingIsFoundWithoutTheInstallersMarks) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&, const Install&)> change;
  };
  const Case cases[] = {
      {"no install marker", [](auto&, auto& i) { fs::remove(i.root / ".orivane-install"); }},
      {"no previous link", [](auto&, auto& i) { fs::remove(i.root / "previous"); }},
      {"previous is a folder, not a link",
       [](auto&, auto& i) {
         fs::remove(i.root / "previous");
         fs::create_directory(i.root / "previous");
       }},
      {"the running copy is not current",
       [](auto&, auto& i) { i.relink("current", "versions/1.0.0.aaaaaa"); }},
      {"previous names the running copy",
       [](auto&, auto& i) { i.relink("previous", "versions/1.1.0.bbbbbb"); }},
      {"previous leads out of versions/",
       [](auto& t, auto& i) {
         t.write("elsewhere/.orivane-version", "1.0.0\n");
         i.relink("previous", "versions/../../elsewhere");
       }},
      {"previous is absolute",
       [](auto&, auto& i) { i.relink("previous", i.kept().string()); }},
      {"the kept folder is a link",
       [](auto& t, auto& i) {
         t.write("elsewhere/.orivane-version", "1.0.0\n");
         fs::create_directory_symlink(t.path() / "elsewhere", i.root / "versions/0.9.0.cccccc");
         i.relink("previous", "versions/0.9.0.cccccc");
       }},
      {"the kept folder has no version marker",
       [](auto&, auto& i) { fs::remove(i.kept() / ".orivane-version"); }},
      {"the kept folder is gone", [](auto&, auto& i) { fs::remove_all(i.kept()); }},
      {"the kept folder has no program", [](auto&, auto& i) { fs::remove(i.kept() / "orivane"); }},
  };
  for (const Case& c : cases) {
    TempDir temp;
    Install install(temp);
    c.change(temp, install);
    EXPECT_FALSE(platform::make_kept_installs(install.running())->find()) << c.what;
  }
  // A program that does not run from an install (a build folder) has none.
  TempDir temp;
  EXPECT_FALSE(platform::make_kept_installs(temp.path())->find());
}

TEST(KeptInstall, RemovingTakesTheKeptVersionAndItsLinkAlone) {
  TempDir temp;
  Install install(temp);
  temp.write("install/versions/my-notes/notes.txt", "mine");
  auto kept_installs = platform::make_kept_installs(install.running());
  auto kept = kept_installs->find();
  ASSERT_TRUE(kept);
  auto removed = kept_installs->remove(*kept);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_THAT(entries(install.root / "versions"),
              UnorderedElementsAre("1.1.0.bbbbbb", "my-notes"));
  EXPECT_THAT(entries(install.root), UnorderedElementsAre(".orivane-install", "versions", "current"));
  EXPECT_FALSE(kept_installs->find());
  EXPECT_FALSE(kept_installs->remove(*kept));  // nothing kept: nothing more goes
}

// What was found must still be what the install keeps: a link changed in between (another
// installer ran) removes and restores nothing.
TEST(KeptInstall, AKeptVersionThatChangedSinceItWasFoundIsLeftAlone) {
  TempDir temp;
  Install install(temp);
  auto kept_installs = platform::make_kept_installs(install.running());
  auto kept = kept_installs->find();
  ASSERT_TRUE(kept);
  temp.write("install/versions/1.0.5.dddddd/.orivane-version", "1.0.5\n");
  install.relink("previous", "versions/1.0.5.dddddd");
  EXPECT_FALSE(kept_installs->remove(*kept));
  bool started = false;
  const Error failed = kept_installs->go_back(*kept, [&] { started = true; });
  EXPECT_FALSE(failed.message.empty());
  EXPECT_FALSE(started);
  EXPECT_TRUE(fs::exists(install.kept() / "orivane"));
  EXPECT_TRUE(fs::exists(install.root / "versions/1.0.5.dddddd/.orivane-version"));
  EXPECT_EQ(fs::read_symlink(install.root / "current"), "versions/1.1.0.bbbbbb");
}

// A kept version whose program went missing since it was offered is not switched to.
TEST(KeptInstall, GoingBackToAVersionWithoutItsProgramChangesNothing) {
  TempDir temp;
  Install install(temp);
  auto kept_installs = platform::make_kept_installs(install.running());
  auto kept = kept_installs->find();
  ASSERT_TRUE(kept);
  fs::remove(install.kept() / "orivane");
  bool started = false;
  const Error failed = kept_installs->go_back(*kept, [&] { started = true; });
  EXPECT_FALSE(failed.message.empty());
  EXPECT_FALSE(started);
  EXPECT_EQ(fs::read_symlink(install.root / "current"), "versions/1.1.0.bbbbbb");
  EXPECT_EQ(fs::read_symlink(install.root / "previous"), "versions/1.0.0.aaaaaa");
  EXPECT_TRUE(fs::exists(install.running() / "orivane"));
}

}  // namespace
}  // namespace orivane::testing
