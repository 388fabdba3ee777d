// scripts/release refuses bad input with a clear message and leaves the release folder as it was.
// Every case here fails before or at the build, so none of them compiles the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "helpers/update_fixtures.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

struct BadInput {
  const char* name;
  std::vector<std::string> arguments;  // after VERSION; KEYS, OUT and BUILD are replaced
  std::string version;
  std::vector<std::string> environment;
  const char* message;
};

TEST(ReleaseScript, RefusesBadInputAndWritesNothing) {
  TempDir dir;
  MinisignKeys keys(dir, "release");
  MinisignKeys other(dir, "other");
  // A pair whose halves do not belong together.
  fs::copy_file(dir.path() / "release.key", dir.path() / "mixed.key");
  fs::copy_file(dir.path() / "other.pub", dir.path() / "mixed.pub");
  fs::copy_file(dir.path() / "release.key", dir.path() / "lonely.key");
  // The last release in the folder is 0.3.0.
  const fs::path out = dir.make_dir("releases");
  dir.write("releases/latest.json", R"({"version":"0.3.0","platforms":{}})");
  dir.write("releases/Orivane-0.3.0-linux-x86_64.run", "old installer");
  const std::set<std::string> before = listing(out);
  // One build folder for all cases: the version checker is compiled once.
  const fs::path build = dir.make_dir("build");

  const BadInput cases[] = {
      {"not semver", {}, "0.4", {}, "\"0.4\" is not a semantic version"},
      {"leading zero", {}, "0.04.0", {}, "\"0.04.0\" is not a semantic version"},
      {"same as the last", {}, "0.3.0", {}, "0.3.0 is not newer than the last release, 0.3.0"},
      {"older than the last", {}, "0.3.0-rc.1", {}, "0.3.0-rc.1 is not newer than the last"},
      {"no public key", {"--key", "KEYS/lonely.key"}, "0.4.0", {}, "lonely.pub does not exist"},
      {"not the pair",
       {"--key", "KEYS/mixed.key"},
       "0.4.0",
       {},
       "mixed.pub is not the pair of the secret key"},
      {"no secret key", {"--key", "KEYS/none.key"}, "0.4.0", {}, "none.key does not exist"},
      {"plain http",
       {"--base-url", "http://updates.example.org/o"},
       "0.4.0",
       {},
       "the base URL must be an https:// URL"},
      {"unknown platform", {"--platforms", "linux,mac"}, "0.4.0", {}, "unknown platform \"mac\""},
      // A compiler that refuses its flags: the configure step of the build fails.
      {"failed build",
       {},
       "0.4.0",
       {"CXXFLAGS=--no-such-compiler-flag"},
       "configuring the build in"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {ORIVANE_SOURCE_DIR "/scripts/release", c.version};
    std::vector<std::string> given = c.arguments;
    if (std::find(given.begin(), given.end(), "--key") == given.end())
      given.insert(given.end(), {"--key", "KEYS/release.key"});
    given.insert(given.end(), {"--out", out.string(), "--build-dir", build.string()});
    for (std::string& argument : given) {
      if (argument.starts_with("KEYS/")) argument = (dir.path() / argument.substr(5)).string();
      argv.push_back(argument);
    }
    std::vector<std::string> environment = c.environment;
    environment.push_back("HOME=" + dir.path().string());
    const fs::path errors = dir.path() / "errors";
    fs::remove(errors);
    const int code = wait_for_exit_code(spawn_process({.argv = argv,
                                                       .environment = environment_with(environment),
                                                       .stdin_file = "/dev/null",
                                                       .stdout_file = "/dev/null",
                                                       .stderr_file = errors}));
    EXPECT_EQ(code, 1);
    EXPECT_THAT(read_text(errors), HasSubstr(c.message));
    EXPECT_THAT(read_text(errors), HasSubstr("nothing was released"));
    EXPECT_EQ(listing(out), before);
  }
}

}  // namespace
}  // namespace orivane::testing
