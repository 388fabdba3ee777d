/*
 * Checks how a child process's environment block is built. merge_environment drops each base entry
 * whose name matches an extra variable, comparing case-sensitively or not as asked. It keeps the
 * remaining base entries in their order and appends the extras in the order given.
 * sort_environment_block orders a block by name, ignoring case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace orivane::platform {
namespace {

using Entries = std::vector<std::string>;

// Names are compared whole, so PATHEXT and PATH_X survive the extra PATH. A value that holds '='
// keeps all of its text, and an entry that begins with '=' stays in the block.
TEST(ChildEnvironment, ExtraVariablesReplaceTheSameNamesAsTheSystemComparesThem) {
  const std::vector<std::pair<std::string, std::string>> extra = {{"PATH", "/bin"},
                                                                  {"TLX_MODE", "desktop"}};
  struct Case {
    const char* name;
    Entries base;
    bool ignore_case;
    Entries merged;
  };
  const Case cases[] = {
      {"same case replaced",
       {"PATH=/old", "HOME=/h"},
       false,
       {"HOME=/h", "PATH=/bin", "TLX_MODE=desktop"}},
      {"other case kept on Linux",
       {"Path=/old", "HOME=/h"},
       false,
       {"Path=/old", "HOME=/h", "PATH=/bin", "TLX_MODE=desktop"}},
      {"other case replaced on Windows",
       {"Path=C:\\old", "tlx_mode=x"},
       true,
       {"PATH=/bin", "TLX_MODE=desktop"}},
      {"a longer name is another name",
       {"PATHEXT=.EXE", "PATH_X=1"},
       true,
       {"PATHEXT=.EXE", "PATH_X=1", "PATH=/bin", "TLX_MODE=desktop"}},
      {"per-drive folders are kept",
       {"=C:=C:\\x", "PATH=a"},
       true,
       {"=C:=C:\\x", "PATH=/bin", "TLX_MODE=desktop"}},
      {"values holding '=' survive", {"A=b=c"}, false, {"A=b=c", "PATH=/bin", "TLX_MODE=desktop"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(merge_environment(c.base, extra, c.ignore_case), c.merged) << c.name;
}

// Names are compared, not whole entries. Path sorts before path2 because PATH is a prefix of
// PATH2. Comparing "PATH=C:\BIN" with "PATH2=Y" instead would put '2' (0x32) ahead of '=' (0x3D).
TEST(ChildEnvironment, WindowsBlockIsSortedByNameIgnoringCase) {
  Entries entries = {"windir=C:\\Windows", "Path=C:\\bin", "TLX_A=1",       "ALLUSERSPROFILE=C:\\P",
                     "=C:=C:\\x",          "path2=y",      "_UNDERSCORE=1", "Tlx_B=2"};
  sort_environment_block(entries);
  // Upper-case comparison puts '_' (0x5F) after the letters and '=' (0x3D) first.
  EXPECT_EQ(entries, (Entries{"=C:=C:\\x", "ALLUSERSPROFILE=C:\\P", "Path=C:\\bin", "path2=y",
                              "TLX_A=1", "Tlx_B=2", "windir=C:\\Windows", "_UNDERSCORE=1"}));
}

}  // namespace
}  // namespace orivane::platform
