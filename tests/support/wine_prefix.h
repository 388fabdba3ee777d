// Wine prefixes for the Linux tests that run Windows programs (the installers) under Wine. Wine
// takes longer to make a prefix than those tests take for their own steps: the prefix Wine makes
// on its first start is made once for the build folder, and each test starts from a copy of it,
// as fresh as a new one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orivane::testing {

inline constexpr char kWine[] = "/usr/lib/wine/wine64";
inline constexpr char kWineServer[] = "/usr/lib/wine/wineserver";

// The test's environment for Wine with the prefix `root`/prefix and the home folder `root`/home,
// without a display, Wine's menu entries or its Mono and Gecko downloads; `more` (NAME=value)
// is added over it.
std::vector<std::string> wine_environment(const std::filesystem::path& root,
                                          const std::vector<std::string>& more = {});

// Makes `root`/prefix a copy of the prefix made for the build folder (making that first when no
// test has yet), with the user's folders that Wine links into the home leading into `root`/home.
// False when Wine could not make a prefix; `log` then says why.
bool copy_made_prefix(const std::filesystem::path& root, const std::filesystem::path& log);

}  // namespace orivane::testing
