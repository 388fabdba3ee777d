// The path utilities against the table of each system; both tables run on every system.
#include "page_api/path.h"

#include <gtest/gtest.h>

#include "support/path_cases.h"

namespace orivane::page_api::path_rules {
namespace {

using testing::PathCase;

std::string apply(Style style, const PathCase& c, std::string_view working_dir) {
  const auto& a = c.arguments;
  const std::string_view first = a.empty() ? std::string_view() : std::string_view(a[0]);
  if (c.operation == "join") return join(style, a);
  if (c.operation == "resolve") return resolve(style, a, working_dir);
  if (c.operation == "normalize") return normalize(style, first);
  if (c.operation == "basename")
    return basename(style, first, a.size() > 1 ? std::string_view(a[1]) : std::string_view());
  if (c.operation == "dirname") return dirname(style, first);
  if (c.operation == "extname") return extname(style, first);
  if (c.operation == "isAbsolute") return is_absolute(style, first) ? "true" : "false";
  return "(unknown operation " + c.operation + ")";
}

std::string describe(const PathCase& c) {
  std::string out = c.operation + "(";
  for (std::size_t i = 0; i < c.arguments.size(); ++i)
    out += (i ? ", \"" : "\"") + c.arguments[i] + "\"";
  return out + ")";
}

TEST(PagePath, PosixTable) {
  for (const auto& c : testing::kPosixPathCases)
    EXPECT_EQ(apply(Style::kPosix, c, testing::kPosixWorkingDir), c.expected) << describe(c);
  EXPECT_EQ(separator(Style::kPosix), "/");
  EXPECT_EQ(delimiter(Style::kPosix), ":");
}

TEST(PagePath, WindowsTable) {
  for (const auto& c : testing::kWindowsPathCases)
    EXPECT_EQ(apply(Style::kWindows, c, testing::kWindowsWorkingDir), c.expected) << describe(c);
  EXPECT_EQ(separator(Style::kWindows), "\\");
  EXPECT_EQ(delimiter(Style::kWindows), ";");
}

// With the working folder on a server share, a part on a drive ("D:a") resolves against that
// drive's root, its own working folder not being known (node answers "D:a", not absolute).
TEST(PagePath, WindowsResolveWithShareWorkingFolder) {
  const std::string share = "\\\\server\\share\\dir";
  EXPECT_EQ(resolve(Style::kWindows, {"D:a"}, share), "D:\\a");
  EXPECT_EQ(resolve(Style::kWindows, {"D:a", "b"}, share), "D:\\a\\b");
  EXPECT_EQ(resolve(Style::kWindows, {"a"}, share), "\\\\server\\share\\dir\\a");
  EXPECT_EQ(resolve(Style::kWindows, {"\\a"}, share), "\\\\server\\share\\a");
}

// What normalize writes is already normal: a second pass changes nothing, on either system.
TEST(PagePath, NormalizeIsStable) {
  for (const auto& c : testing::kPosixPathCases)
    for (const auto& argument : c.arguments) {
      const std::string once = normalize(Style::kPosix, argument);
      EXPECT_EQ(normalize(Style::kPosix, once), once) << argument;
    }
  for (const auto& c : testing::kWindowsPathCases)
    for (const auto& argument : c.arguments) {
      const std::string once = normalize(Style::kWindows, argument);
      EXPECT_EQ(normalize(Style::kWindows, once), once) << argument;
    }
}

}  // namespace
}  // namespace orivane::page_api::path_rules
