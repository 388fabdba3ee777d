// The small Win32 services: known folders, files, the append-mode log, random bytes, error texts,
// the clock and the program's own arguments.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <winreg.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program_arguments.h"
#include "platform/random.h"
#include "platform/system_time.h"
#include "support/temp_dir.h"
#include "support/windows_process.h"

namespace orivane::platform {
namespace {

namespace fs = std::filesystem;

// Points a known folder of the (private, per-test-run) Wine prefix's user somewhere else for one
// test, and back afterwards, the way folder redirection does: through the user's "User Shell
// Folders" entry, which SHGetKnownFolderPath reads.
class RedirectedKnownFolder {
 public:
  RedirectedKnownFolder(const wchar_t* value_name, const fs::path& to) : name_(value_name) {
    wchar_t old[MAX_PATH] = {};
    DWORD size = sizeof old;
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name_, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                                                           RRF_NOEXPAND,
                       nullptr, old, &size) == ERROR_SUCCESS)
      previous_ = old;
    redirected_ = set(to.native());
  }
  ~RedirectedKnownFolder() {
    if (redirected_ && !previous_.empty()) set(previous_);
  }
  bool redirected() const { return redirected_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  bool set(const std::wstring& value) {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name_, REG_EXPAND_SZ, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  const wchar_t* name_;
  std::wstring previous_;
  bool redirected_ = false;
};

TEST(WindowsFolders, KnownFoldersFollowTheirRedirection) {
  testing::TempDir temp;
  const fs::path documents = temp.make_dir("Dokumente ü");
  const fs::path roaming = temp.make_dir("Roaming");
  RedirectedKnownFolder documents_moved(L"Personal", documents);
  RedirectedKnownFolder roaming_moved(L"AppData", roaming);
  ASSERT_TRUE(documents_moved.redirected() && roaming_moved.redirected());

  const UserFolders folders = current_user_folders();
  ASSERT_TRUE(folders.documents && folders.app_data_root && folders.profile);
  EXPECT_EQ(fs::path(*folders.documents), documents);
  EXPECT_EQ(fs::path(*folders.app_data_root), roaming);
  EXPECT_TRUE(fs::is_directory(*folders.profile));
  EXPECT_EQ(app_data_dir(folders, "com.orivane.app").value(), roaming / "com.orivane.app");
}

TEST(WindowsFolders, ExecutableTempAndSystemFolders) {
  EXPECT_EQ(executable_dir().value(), testing::own_executable().parent_path());
  EXPECT_TRUE(fs::is_directory(system_temp_dir())) << path_text(system_temp_dir());
  const auto root = system_root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(fs::exists(*root / "System32")) << path_text(*root);
}

TEST(WindowsFolders, WorkingFolderIsTheProcesssOwn) {
  testing::TempDir temp;
  const Path place = temp.make_dir("working ü");
  const Path before = fs::current_path();
  ASSERT_TRUE(::SetCurrentDirectoryW(place.c_str()));
  const auto working = current_dir();
  ASSERT_TRUE(::SetCurrentDirectoryW(before.c_str()));
  ASSERT_TRUE(working);
  EXPECT_TRUE(fs::equivalent(*working, place)) << path_text(*working);
}

TEST(WindowsFiles, WriteReadReplaceAndRemove) {
  testing::TempDir temp;
  const Path nested = temp.path() / "a" / "b c" / "قصص";
  ASSERT_TRUE(make_directories(nested));
  ASSERT_TRUE(make_directories(nested)) << "an existing folder is success";
  EXPECT_TRUE(directory_exists(nested));
  EXPECT_TRUE(directory_is_empty(nested));

  const Path file = nested / "data_dir.txt";
  ASSERT_TRUE(write_file(file, "one"));
  ASSERT_TRUE(write_file(file, "2"));
  EXPECT_EQ(read_file(file).value(), "2");
  ASSERT_TRUE(write_file_atomically(file, "three"));
  EXPECT_EQ(read_file(file).value(), "three");
  ASSERT_TRUE(append_to_file(file, "+four"));
  EXPECT_EQ(size_of_file(file).value(), 10u);
  EXPECT_TRUE(regular_file_exists(file));
  EXPECT_FALSE(regular_file_exists(nested));
  EXPECT_FALSE(directory_is_empty(nested));
  EXPECT_EQ(fs::directory_iterator(nested)->path(), file) << "no temporary file left behind";

  ASSERT_TRUE(remove_file(file));
  const auto missing = read_file(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, system_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(make_directories(temp.write("plain", "x") / "below"));
}

// Emptiness is read from the system's own listing: "." and ".." are no entries, a folder or a
// hidden file is one, and what cannot be listed as a folder is never empty.
TEST(WindowsFiles, FolderEmptinessCountsEveryEntryAndRefusesWhatIsNoFolder) {
  testing::TempDir temp;
  const Path with_folder = temp.make_dir("with folder");
  temp.make_dir("with folder/inner");
  const Path with_hidden = temp.make_dir("with hidden");
  const Path hidden = temp.write("with hidden/.secret", "x");
  ASSERT_TRUE(::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const struct {
    const char* name;
    Path path;
    bool empty;
  } cases[] = {
      {"a new folder", temp.make_dir("empty ü"), true},
      {"a folder holding a folder", with_folder, false},
      {"a folder holding a hidden file", with_hidden, false},
      {"a plain file", temp.write("plain", "x"), false},
      {"nothing at all", temp.path() / "missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_is_empty(c.path), c.empty) << c.name;
}

// Folder creation fails with the system's own code, as every other system error does, never
// with a C runtime errno ("Not a directory (os error 20)").
TEST(WindowsFiles, FolderCreationFailuresCarryTheWindowsCode) {
  testing::TempDir temp;
  const Path plain = temp.write("plainfile", "x");
  // The first drive letter that names no drive, as a disconnected one does.
  std::wstring missing_drive = L"?:\\";
  const DWORD drives = ::GetLogicalDrives();
  for (wchar_t letter = L'Z'; letter >= L'D'; --letter)
    if (!(drives & (1u << (letter - L'A')))) missing_drive[0] = letter;
  ASSERT_NE(missing_drive[0], L'?');
  // Windows says "path not found" (3) for a folder on a drive that is not there; Wine says "file
  // not found" (2). Either way the code is the one CreateDirectoryW gives for that folder.
  const Path on_missing_drive = Path(missing_drive) / "Stories";
  ASSERT_FALSE(::CreateDirectoryW(on_missing_drive.c_str(), nullptr));
  const DWORD missing_drive_code = ::GetLastError();
  EXPECT_TRUE(missing_drive_code == ERROR_PATH_NOT_FOUND ||
              missing_drive_code == ERROR_FILE_NOT_FOUND)
      << missing_drive_code;
  struct Case {
    Path folder;
    DWORD code;
  };
  for (const Case& c : {Case{plain / "Orivane", ERROR_PATH_NOT_FOUND},
                        Case{plain / "a" / "b" / "Orivane", ERROR_PATH_NOT_FOUND},
                        Case{plain, ERROR_ALREADY_EXISTS},
                        Case{on_missing_drive / "Orivane", missing_drive_code}}) {
    const auto made = make_directories(c.folder);
    ASSERT_FALSE(made) << path_text(c.folder);
    EXPECT_EQ(made.error().message, system_error_text(c.code)) << path_text(c.folder);
  }
  EXPECT_TRUE(fs::is_regular_file(plain));
  // Parents are made on the way down, and a folder named with a final separator is one folder.
  const Path deep = temp.path() / "one" / "two" / "ثلاثة";
  ASSERT_TRUE(make_directories(Path(deep.native() + L"\\")));
  EXPECT_TRUE(directory_exists(deep));
}

// A link to a folder counts as the folder while the folder is there, and as nothing once it is
// gone: the stories folder behind a dead link is a missing folder. Wine 8 answers that it made a
// symbolic link but makes none (and no junctions at all): there the test says so and stops.
TEST(WindowsFiles, ExistenceFollowsLinksToTheirTarget) {
  testing::TempDir temp;
  const Path target = temp.make_dir("real stories");
  const Path file = temp.write("real.txt", "x");
  const Path folder_link = temp.path() / "stories link";
  const Path file_link = temp.path() / "file link";
  if (!::CreateSymbolicLinkW(folder_link.c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY |
                                 SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !::CreateSymbolicLinkW(file_link.c_str(), file.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "this system makes no symbolic links: " << last_os_error_text();
  if (::GetFileAttributesW(folder_link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system answered that it made a symbolic link, but made none";
  EXPECT_TRUE(directory_exists(folder_link));
  EXPECT_FALSE(regular_file_exists(folder_link));
  EXPECT_TRUE(regular_file_exists(file_link));
  EXPECT_FALSE(directory_exists(file_link));

  ASSERT_TRUE(::RemoveDirectoryW(target.c_str()));
  ASSERT_TRUE(::DeleteFileW(file.c_str()));
  EXPECT_FALSE(directory_exists(folder_link)) << "a link whose folder is gone";
  EXPECT_FALSE(regular_file_exists(file_link)) << "a link whose file is gone";
  // A file in the folder's place is no folder either.
  ASSERT_TRUE(write_file(target, "not a folder"));
  EXPECT_FALSE(directory_exists(folder_link));
}

TEST(WindowsFiles, PrivateFolderAndFileAreNewOnly) {
  testing::TempDir temp;
  const Path folder = temp.path() / "Orivane-0.2.7-updater-abcdef";
  ASSERT_TRUE(create_private_directory(folder));
  EXPECT_FALSE(create_private_directory(folder)) << "an existing folder is never reused";
  ASSERT_TRUE(write_new_private_file(folder / "setup.exe", "MZ", true));
  EXPECT_EQ(read_file(folder / "setup.exe").value(), "MZ");
  const auto again = write_new_private_file(folder / "setup.exe", "MZ", true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, system_error_text(ERROR_FILE_EXISTS));
}

TEST(WindowsFiles, LogKeepsTakingWritesThroughAnOpenHandleWhileItIsRotated) {
  testing::TempDir temp;
  const Path log = temp.path() / "backend.log";
  auto file = AppendFile::open(log);
  ASSERT_TRUE(file);
  auto copy = file->duplicate();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(file->write("one\n"));
  ASSERT_TRUE(copy->write("two\n"));
  // Rotation renames the log while the backend still writes to it through its handle.
  ASSERT_TRUE(rename_file(log, temp.path() / "backend.log.1"));
  ASSERT_TRUE(copy->write("three\n"));
  EXPECT_EQ(testing::read_text(temp.path() / "backend.log.1"), "one\ntwo\nthree\n");
  auto fresh = AppendFile::open(log);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->write("four\n"));
  EXPECT_EQ(testing::read_text(log), "four\n");
}

TEST(WindowsErrors, TextIsTheSystemsDescriptionThenTheCode) {
  for (std::uint32_t code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS}) {
    const std::string text = system_error_text(code);
    EXPECT_TRUE(text.ends_with(" (os error " + std::to_string(code) + ")")) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << "a description comes first";
  }
  // errno values are the C runtime's other kind of code: their own table, the same suffix.
  EXPECT_TRUE(os_error_text(ENOENT).ends_with(" (os error 2)")) << os_error_text(ENOENT);
  ::SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_os_error_text(), system_error_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(os_error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category())),
            system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsRandom, FillsEveryByteAndNeverRepeats) {
  std::vector<std::uint8_t> first(4096), second(4096);
  ASSERT_TRUE(fill_random(first));
  ASSERT_TRUE(fill_random(second));
  EXPECT_NE(first, second);
  // The end of the buffer is filled too, not only a first chunk.
  EXPECT_NE(std::count(first.end() - 64, first.end(), 0), 64);
}

TEST(WindowsClock, FileTimeIsTheSystemClockIn100NanosecondUnits) {
  const auto unix_now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const std::uint64_t expected = file_time_from_unix(static_cast<std::uint64_t>(unix_now), 0);
  const std::uint64_t now = file_time_now();
  EXPECT_LT(now > expected ? now - expected : expected - now, 50'000'000u) << "within 5 s";
}

[[maybe_unused]] const bool kArgumentsHelper = [] {
  wchar_t flag[4] = {};
  if (::GetEnvironmentVariableW(L"ORIVANE_PRINT_ARGUMENTS", flag, 4) == 0) return false;
  for (const auto& argument : program_arguments()) std::printf("[%s]\n", argument.c_str());
  std::fflush(stdout);
  ::ExitProcess(0);
}();

TEST(WindowsArguments, ComeFromTheWideCommandLineSplitByTheSystemsRules) {
  const std::vector<std::string> args = {"plain", "two words", "say \"hi\"",
                                         "",      "قصة ü",     "C:\\trailing\\"};
  auto helper =
      testing::start_helper(testing::own_executable(), args, {{"ORIVANE_PRINT_ARGUMENTS", "1"}});
  const auto program = helper.read_line();
  ASSERT_TRUE(program);
  EXPECT_EQ(fs::path(program->substr(1, program->size() - 2)), testing::own_executable());
  for (const auto& arg : args) EXPECT_EQ(helper.read_line(), "[" + arg + "]");
  EXPECT_EQ(helper.wait(), 0ul);
}

}  // namespace
}  // namespace orivane::platform
