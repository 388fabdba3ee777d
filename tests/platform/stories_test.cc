// The stories folder on real folders in a temporary directory: reading data_dir.txt, the default
// folder, preparing a picked folder and remembering it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "stories/messages.h"
#include "stories/prepare_folder.h"
#include "stories/resolve_folder.h"
#include "support/temp_dir.h"

namespace orivane::stories {
namespace {

namespace fs = std::filesystem;
using platform::Path;
using ::testing::EndsWith;
using ::testing::StartsWith;
using testing::TempDir;

// Must match the texts the user is shown, byte for byte.
const std::string kCreateStoriesFailed = "تعذّر إنشاء مجلد القصص ";
// Prefix of the message for a folder that prepare_data_folder cannot create; the tests follow it
// with the full path and ": ".
const std::string kCreateFolderFailed = "تعذّر إنشاء المجلد ";
// Prefix of the message for a chosen folder that refuses the check file; the tests close it with
// the path, "): " and the system's error text.
const std::string kCannotWrite = "ما بنقدر نحفظ بهالمجلد (";

// Gives each test a fresh app folder and a profile with a Documents folder inside it, so
// resolve_data_dir can fall back to Documents/Orivane; tests change folders_ before calling to
// reach the other branches.
class ResolveDataDir : public ::testing::Test {
 protected:
  ResolveDataDir() {
    app_ = temp_.make_dir("app");
    folders_.profile = temp_.make_dir("home");
    folders_.documents = temp_.make_dir("home/Documents");
  }
  // The folder resolve_data_dir must return, and create, when data_dir.txt gives nothing usable
  // and Documents is not under OneDrive.
  Path documents_default() const { return *folders_.documents / "Orivane"; }

  // Holds every folder the test makes; app_ and folders_ point into it.
  TempDir temp_;
  Path app_;
  // A test may reset either optional folder to stand for one that cannot be looked up.
  platform::UserFolders folders_;
};

// Each case rewrites data_dir.txt and resolves again, so the file is read afresh on every call.
// Leading and trailing white space, including no-break and ideographic spaces, is cut; everything
// between stays as written.
TEST_F(ResolveDataDir, RemembersThePathTrimmedOfWhiteSpaceOnly) {
  struct Case {
    std::string content;
    std::string path;
  };
  // The last case shows that a leading byte order mark does not count as white space and stays in
  // the path.
  const Case cases[] = {
      {"/srv/stories\r\n", "/srv/stories"},
      {" \t\u00A0/srv/stories\u3000", "/srv/stories"},
      {"/srv/my stories/قصص", "/srv/my stories/قصص"},
      {"$HOME/../stories", "$HOME/../stories"},  // no expansion, no normalisation
      {"relative/stories", "relative/stories"},
      {"\uFEFF/srv/stories", "\uFEFF/srv/stories"},
  };
  for (const auto& c : cases) {
    temp_.write("app/data_dir.txt", c.content);
    auto resolved = resolve_data_dir(app_, folders_);
    ASSERT_TRUE(resolved) << resolved.error().message;
    EXPECT_EQ(resolved->native(), c.path);
  }
  // Every case named a path, so the loop never took the fallback.
  EXPECT_FALSE(fs::exists(documents_default())) << "the default is made only when it is used";
}

// The byte order mark stays in front of an absolute path, so the resolved path names no folder
// even though stories exists, and directory_exists is false for it.
TEST_F(ResolveDataDir, ByteOrderMarkStaysSoAnExistingFolderIsStillReportedMissing) {
  const Path stories = temp_.make_dir("stories");
  temp_.write("app/data_dir.txt", "\uFEFF" + stories.native());
  auto resolved = resolve_data_dir(app_, folders_);
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(platform::directory_exists(*resolved));
}

// Empty content, white space only and bytes that are not usable text are all treated like no file.
// The default is returned and made, and the file keeps its bytes.
TEST_F(ResolveDataDir, UnusableFileFallsBackToTheDefaultAndIsLeftAlone) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"white space only", " \r\n\t\u00A0\u2028"},
      {"invalid UTF-8", "/srv/\xFF\xFEstories"},
      {"surrogate", "/srv/\xED\xA0\x80"},
  };
  for (const auto& c : cases) {
    const Path file = temp_.write("app/data_dir.txt", c.content);
    auto resolved = resolve_data_dir(app_, folders_);
    ASSERT_TRUE(resolved) << c.name;
    EXPECT_EQ(*resolved, documents_default()) << c.name;
    EXPECT_TRUE(platform::directory_exists(*resolved)) << c.name;
    // read_text shows that resolution never rewrites or empties a file it cannot use.
    EXPECT_EQ(testing::read_text(file), c.content) << c.name;
  }
}

// With no data_dir.txt the default is used. A folder under that name then covers a file that
// cannot be read.
TEST_F(ResolveDataDir, MissingOrUnreadableFileFallsBackToTheDefault) {
  auto missing = resolve_data_dir(app_, folders_);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, documents_default());
  EXPECT_FALSE(fs::exists(app_ / "data_dir.txt")) << "the file is never created by resolution";

  // Root reads any file regardless of its mode bits, so a folder stands in for a file that
  // cannot be read.
  temp_.make_dir("app/data_dir.txt");
  auto unreadable = resolve_data_dir(app_, folders_);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(*unreadable, documents_default());
}

// data_dir.txt is read only when it is a regular file, reached directly or through a link, and no
// longer than kDataDirFileMaxBytes; anything else falls back to the default without being read.
TEST_F(ResolveDataDir, OnlyARegularFileOfPathSizeIsRead) {
  const Path stories = temp_.make_dir("stories");
  // A real data_dir.txt in another folder that names stories; the last case links to it.
  const Path target = temp_.write("elsewhere/data_dir.txt", stories.native());
  const Path file = app_ / "data_dir.txt";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    Path resolved;
  };
  // The third case is one byte over kDataDirFileMaxBytes, so its size alone decides. Only the link
  // to a regular file is followed to its content.
  const Case cases[] = {
      // A FIFO blocked the start for ever; a link to /dev/zero was read for gigabytes.
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, documents_default()},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, documents_default()},
      {"longer than any path",
       [&] { temp_.write("app/data_dir.txt", std::string(kDataDirFileMaxBytes + 1, '/')); },
       documents_default()},
      {"link to a regular file", [&] { fs::create_symlink(target, file); }, stories},
  };
  for (const auto& c : cases) {
    // Clears the previous case's FIFO, link or file so arrange can make its own at the same path;
    // fs::remove returns false without throwing when nothing is there, as on the first pass.
    fs::remove(file);
    c.arrange();
    auto resolved = resolve_data_dir(app_, folders_);
    ASSERT_TRUE(resolved) << c.name;
    EXPECT_EQ(*resolved, c.resolved) << c.name;
  }
}

// stories_folder_usable accepts only an absolute path without NUL that names an existing folder,
// including through a link. "." always exists yet is refused, so a relative path fails on that
// alone.
TEST(StoriesFolderUsable, AnExistingFolderByAnAbsolutePathWithoutNul) {
  TempDir temp;
  const Path folder = temp.make_dir("stories");
  fs::create_directory_symlink(folder, temp.path() / "link");
  temp.write("file", "x");
  struct Case {
    std::string path;
    bool usable;
  };
  const Case cases[] = {
      {folder.native(), true},
      {(temp.path() / "link").native(), true},  // links followed
      {(temp.path() / "file").native(), false},
      {(temp.path() / "missing").native(), false},
      // Before: the system saw the folder before the NUL, and the backend was started on it.
      {folder.native() + std::string("\0/elsewhere", 11), false},
      // Before: checked from the shell's working folder, used from the backend's.
      {".", false},
      {"stories", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stories_folder_usable(c.path), c.usable) << c.path;
}

// The default moves from Documents to the profile when a component of the Documents path starts
// with OneDrive in any letter case, or when Documents is unknown. MyOneDrive, Backup-OneDrive and
// OneDriv do not start that way.
TEST_F(ResolveDataDir, DocumentsInOneDriveMovesTheDefaultToTheProfile) {
  struct Case {
    std::string documents;  // under the profile; empty: Documents cannot be looked up
    bool in_profile;
  };
  const Case cases[] = {
      {"Documents", false},
      {"OneDrive/Documents", true},
      {"OneDrive - Example/Documents", true},
      {"ONEDRIVE/Documents", true},
      {"OneDriveTemp/Documents", true},
      {"Documents/onedrive", true},
      {"MyOneDrive/Documents", false},
      {"Backup-OneDrive/Documents", false},
      {"OneDriv/Documents", false},
      {"", true},
  };
  for (const auto& c : cases) {
    platform::UserFolders folders;
    // Each case gets its own profile, named after the case, so earlier cases leave nothing behind;
    // for the empty case the name is just "profile ".
    folders.profile = temp_.make_dir("profile " + c.documents);
    if (!c.documents.empty())
      folders.documents = temp_.make_dir("profile " + c.documents + "/" + c.documents);
    auto resolved = resolve_data_dir(app_, folders);
    ASSERT_TRUE(resolved) << c.documents;
    // For the empty case folders.documents is unset, but in_profile is true, so it is never
    // dereferenced.
    const Path base = c.in_profile ? *folders.profile : *folders.documents;
    EXPECT_EQ(*resolved, base / "Orivane") << c.documents;
    EXPECT_TRUE(platform::directory_exists(*resolved)) << c.documents;
  }
}

// Without a profile the default cannot be placed, even though Documents is known, and the call
// fails with "unknown path". A path remembered in data_dir.txt still resolves, because the profile
// is needed only for the default.
TEST_F(ResolveDataDir, UnknownProfileMattersOnlyWhenTheDefaultIsNeeded) {
  folders_.profile.reset();
  auto resolved = resolve_data_dir(app_, folders_);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, "unknown path");

  temp_.write("app/data_dir.txt", "/srv/stories");
  auto remembered = resolve_data_dir(app_, folders_);
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->native(), "/srv/stories");
}

// A default folder that already holds a library is returned as it is, and its archive.db keeps its
// content.
TEST_F(ResolveDataDir, ExistingDefaultIsUsedUntouched) {
  temp_.write("home/Documents/Orivane/archive/archive.db", "library");
  auto resolved = resolve_data_dir(app_, folders_);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, documents_default());
  EXPECT_EQ(testing::read_text(documents_default() / "archive/archive.db"), "library");
}

TEST_F(ResolveDataDir, DefaultThatCannotBeCreatedGivesTheCreationMessage) {
  // A file where the Documents folder should be: creating Documents/Orivane must fail.
  folders_.documents = temp_.write("home/Docs", "not a folder");
  auto resolved = resolve_data_dir(app_, folders_);
  ASSERT_FALSE(resolved);
  // The expected message is the stories-creation prefix, the full default path, ": " and the
  // system text for ENOTDIR.
  const std::string path = (*folders_.documents / "Orivane").native();
  EXPECT_EQ(resolved.error().message,
            kCreateStoriesFailed + path + ": " + platform::os_error_text(ENOTDIR));
  // Not starting with kMissingFolderPrefix keeps a failed creation apart from the missing-folder
  // message.
  EXPECT_THAT(resolved.error().message,
              ::testing::Not(StartsWith(std::string(kMissingFolderPrefix))));
}

// missing_folder_message puts the path between two fixed three-byte marks and the advice after a
// blank line. A byte that is not valid UTF-8 and a NUL each become the same three-byte sequence.
TEST(MissingFolderMessage, IsolatesThePathAndEndsWithTheAdvice) {
  EXPECT_EQ(missing_folder_message("/media/usb/قصص"),
            "مجلد القصص غير موجود: \xE2\x81\xA6/media/usb/قصص\xE2\x81\xA9\n\n"
            "إذا هو على هارد خارجي وصّله وافتح البرنامج من جديد، أو اختار مكان ثاني.");
  EXPECT_EQ(missing_folder_message("/x/\xFF"),
            "مجلد القصص غير موجود: \xE2\x81\xA6/x/\xEF\xBF\xBD\xE2\x81\xA9\n\n"
            "إذا هو على هارد خارجي وصّله وافتح البرنامج من جديد، أو اختار مكان ثاني.");
  // The Path is built with an explicit length so the NUL stays inside it instead of ending the
  // string.
  EXPECT_EQ(missing_folder_message(Path(std::string("/x\0y", 4))),
            "مجلد القصص غير موجود: \xE2\x81\xA6/x\xEF\xBF\xBDy\xE2\x81\xA9\n\n"
            "إذا هو على هارد خارجي وصّله وافتح البرنامج من جديد، أو اختار مكان ثاني.");
  // Fixes the prefix at 39 bytes, so any change to its text also shows here.
  EXPECT_EQ(kMissingFolderPrefix.size(), 39u);
}

// Sets an inode flag (append-only, immutable) on a folder for the life of the guard. Needs
// CAP_LINUX_IMMUTABLE and a file system that keeps the flags; tests skip without them.
class InodeFlag {
 public:
  // Opens the folder read-only to reach its inode, reads its flags and adds flag. If any step
  // fails, set_ stays false and nothing is changed.
  InodeFlag(const Path& folder, int flag) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    // Saved before the OR so the destructor puts back exactly the old flags, letting TempDir
    // remove the folder afterwards.
    original_ = flags;
    flags |= flag;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // Restores the flags only if setting them worked, then closes the descriptor whenever open
  // succeeded.
  ~InodeFlag() {
    if (set_) ::ioctl(fd_, FS_IOC_SETFLAGS, &original_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  // Negative when open failed; set_ can only be true after a successful open.
  int fd_;
  int original_ = 0;
  bool set_ = false;
};

// Sorts the names so the comparison does not depend on directory order.
std::vector<std::string> entries(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// prepare_data_folder keeps the picked folder only when it is empty or already holds
// archive/archive.db as a file; otherwise it uses or makes picked/Orivane. In every case the check
// file must be gone afterwards.
TEST(PrepareDataFolder, PicksTheTargetAndLeavesNoCheckFile) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the picked folder
    std::vector<std::string> folders;
    bool inner;     // the target is picked/Orivane
    bool existing;  // the target holds the library marker
  };
  const Case cases[] = {
      {"empty", {}, {}, false, false},
      {"library", {"archive/archive.db", "notes.txt"}, {}, false, true},
      {"marker is a folder", {}, {"archive/archive.db"}, true, false},
      {"other content", {"notes.txt"}, {}, true, false},
      {"only an empty sub-folder", {}, {"photos"}, true, false},
      {"inner library", {"notes.txt", "Orivane/archive/archive.db"}, {}, true, true},
      {"inner folder exists", {"Orivane/x.txt"}, {}, true, false},
  };
  // A fresh TempDir per case, so nothing carries over between cases.
  for (const auto& c : cases) {
    TempDir temp;
    const Path picked = temp.make_dir("picked");
    for (const auto& f : c.files) temp.write("picked/" + f, "x");
    for (const auto& d : c.folders) temp.make_dir("picked/" + d);

    auto prepared = prepare_data_folder(picked);
    ASSERT_TRUE(prepared) << c.name << ": " << prepared.error().message;
    EXPECT_EQ(*prepared, c.inner ? picked / "Orivane" : picked) << c.name;
    EXPECT_TRUE(platform::directory_exists(*prepared)) << c.name;
    EXPECT_EQ(has_library_marker(*prepared), c.existing) << c.name;
    EXPECT_FALSE(fs::exists(*prepared / ".orivane-write-check")) << c.name;
  }
}

TEST(PrepareDataFolder, FolderThatCannotBeMadeGivesTheCreationMessage) {
  TempDir temp;
  // A file named like the folder to be made, so "Orivane" cannot be created.
  const Path picked = temp.make_dir("picked");
  temp.write("picked/Orivane", "a file");
  auto prepared = prepare_data_folder(picked);
  ASSERT_FALSE(prepared);
  // Only the prefix, " (os error " and the closing bracket are fixed; the system text between them
  // is whatever this platform gives.
  EXPECT_THAT(prepared.error().message,
              StartsWith(kCreateFolderFailed + (picked / "Orivane").native() + ": "));
  EXPECT_THAT(prepared.error().message, EndsWith(")"));
  EXPECT_THAT(prepared.error().message, ::testing::HasSubstr(" (os error "));
}

TEST(PrepareDataFolder, FolderThatRefusesTheCheckFileGivesTheWriteMessage) {
  TempDir temp;
  // Root writes through any mode bits, so a folder named like the check file makes the write
  // fail instead; the library marker keeps the picked folder itself as the target.
  const Path picked = temp.make_dir("picked");
  temp.write("picked/archive/archive.db", "library");
  temp.make_dir("picked/.orivane-write-check");
  auto prepared = prepare_data_folder(picked);
  ASSERT_FALSE(prepared);
  // EISDIR comes from trying to open the check file's name where a folder stands.
  EXPECT_EQ(prepared.error().message,
            kCannotWrite + picked.native() + "): " + platform::os_error_text(EISDIR));
}

TEST(PrepareDataFolder, CheckFileLinkedElsewhereIsRefusedAndItsTargetKept) {
  TempDir temp;
  // Anyone who can write in a shared folder could plant the check file as a link to one of the
  // user's files; writing through it would cut that file down to "ok".
  const Path victim = temp.write("victim.txt", "the user's own file");
  const Path picked = temp.make_dir("picked");
  temp.write("picked/archive/archive.db", "library");
  // The link is planted before the call; ELOOP in the message shows the open refused to follow it.
  fs::create_symlink(victim, picked / ".orivane-write-check");
  auto prepared = prepare_data_folder(picked);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message,
            kCannotWrite + picked.native() + "): " + platform::os_error_text(ELOOP));
  // The linked file keeps its content, so nothing was written through the link.
  EXPECT_EQ(testing::read_text(victim), "the user's own file");
}

// An immutable empty folder refuses to create the check file, which gives EPERM in the write
// message. Without the needed capability the test is skipped.
TEST(PrepareDataFolder, EmptyFolderThatRefusesWritingGivesTheWriteMessage) {
  TempDir temp;
  const Path picked = temp.make_dir("picked");
  InodeFlag immutable(picked, FS_IMMUTABLE_FL);
  if (!immutable.set()) GTEST_SKIP() << "cannot make a folder immutable here";
  auto prepared = prepare_data_folder(picked);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message,
            kCannotWrite + picked.native() + "): " + platform::os_error_text(EPERM));
}

// The check file is written with "ok" and cannot be removed from an append-only folder, yet the
// picked folder is still returned.
TEST(PrepareDataFolder, CheckFileThatCannotBeDeletedDoesNotFailTheChoice) {
  TempDir temp;
  const Path picked = temp.make_dir("picked");
  // An append-only folder lets files be created but not removed.
  InodeFlag append_only(picked, FS_APPEND_FL);
  if (!append_only.set()) GTEST_SKIP() << "cannot make a folder append-only here";
  auto prepared = prepare_data_folder(picked);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(*prepared, picked);
  EXPECT_EQ(testing::read_text(picked / ".orivane-write-check"), "ok");
}

TEST(WriteDataDirFile, WritesThePathAloneAndReadsBackAsTheSamePath) {
  TempDir temp;
  const Path app = temp.make_dir("app");
  const Path stories = temp.make_dir("my stories/قصص");
  temp.write("app/data_dir.txt", "/an/older/and/much/longer/path/than/the/new/one/to/be/sure");

  // The older, longer content is replaced entirely: the file then holds just the new path, with no
  // tail of the old one and no line end.
  ASSERT_TRUE(write_data_dir_file(app, stories));
  EXPECT_EQ(testing::read_text(app / "data_dir.txt"), stories.native());
  EXPECT_EQ(entries(app), std::vector<std::string>{"data_dir.txt"}) << "no temporary file left";

  platform::UserFolders no_folders;  // the default must not be needed
  auto resolved = resolve_data_dir(app, no_folders);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, stories);
}

TEST(WriteDataDirFile, FailureGivesTheErrorTextAndLeavesNoTemporaryFile) {
  TempDir temp;
  const Path app = temp.make_dir("app");
  temp.make_dir("app/data_dir.txt/inside");  // a folder where the file must go
  // A folder in the place of data_dir.txt makes the write fail; afterwards the app folder must
  // hold only that folder.
  auto written = write_data_dir_file(app, temp.path());
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message, EndsWith(")"));
  EXPECT_THAT(written.error().message, ::testing::HasSubstr(" (os error "));
  EXPECT_EQ(entries(app), std::vector<std::string>{"data_dir.txt"});
}

}  // namespace
}  // namespace orivane::stories
