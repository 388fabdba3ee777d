#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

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

}  // namespace
}  // namespace orivane::platform
