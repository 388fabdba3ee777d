#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "support/temp_dir.h"

namespace orivane::platform {
namespace {

TEST(OsErrorText, IsTheDescriptionThenTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::not_a_directory)),
            "Not a directory (os error 20)");
}

TEST(Files, FailuresCarryTheOsErrorText) {
  testing::TempDir temp;
  auto missing = read_file(temp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, os_error_text(ENOENT));

  // A path through a file: root cannot write there either.
  temp.write("file", "x");
  auto through_file = write_file_atomically(temp.path() / "file" / "inner", "y");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().message, os_error_text(ENOTDIR));
}

TEST(Files, AtomicWriteReplacesTheWholeContent) {
  testing::TempDir temp;
  const auto target = temp.write("target", "a much longer old content");
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(testing::read_text(target), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Files that someone else may have put in place of the expected one: only a regular file of the
// allowed size is read, and nothing blocks or reads on without end.
TEST(Files, ReadRegularFileRefusesWhatIsNotOne) {
  testing::TempDir temp;
  const auto regular = temp.write("regular", "content");
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", temp.path() / "zero");
  std::filesystem::create_symlink(regular, temp.path() / "link");
  temp.make_dir("folder");
  temp.write("long", std::string(101, 'x'));
  struct Case {
    const char* name;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {"regular", "content"},   {"link", "content"},  // a link to a regular file is read
      {"fifo", std::nullopt},                         // with no writer: blocked the reader for ever
      {"zero", std::nullopt},                         // a device: read on without end
      {"folder", std::nullopt}, {"long", std::nullopt}, {"missing", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_regular_file(temp.path() / c.name, 100);
    EXPECT_EQ(read.has_value(), c.content.has_value()) << c.name;
    if (read && c.content) {
      EXPECT_EQ(*read, *c.content) << c.name;
    }
  }
  auto too_long = read_regular_file(temp.path() / "long", 100);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, os_error_text(EFBIG));
}

TEST(Files, FileEndIsTheLastBytesOnly) {
  testing::TempDir temp;
  const auto file = temp.write("log", "0123456789");
  auto end = read_file_end(file, 4);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->bytes, "6789");
  EXPECT_FALSE(end->whole);
  end = read_file_end(file, 10);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->bytes, "0123456789");
  EXPECT_TRUE(end->whole);
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_end(temp.path() / "fifo", 4));
}

}  // namespace
}  // namespace orivane::platform
