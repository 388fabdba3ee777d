// The version checks of scripts/release, with the order the updater uses, so that a release the
// script accepts is one the programs in the field will be offered.
//
//   release_version VERSION [LAST]
//
// Prints VERSION's canonical text and exits 0 when it is a semantic version and, with LAST,
// newer than LAST. Otherwise prints the reason on stderr and exits 1.
#include <cstdio>
#include <string>

#include "updates/version.h"

int main(int argc, char** argv) {
  using orivane::updates::parse_version;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: release_version VERSION [LAST]\n");
    return 2;
  }
  const std::string text = argv[1];
  const auto version = parse_version(text);
  // A leading "v" is accepted from tags by the updater, but a release names itself plainly.
  if (!version || text.starts_with('v')) {
    std::fprintf(stderr,
                 "\"%s\" is not a semantic version (MAJOR.MINOR.PATCH, optionally -PRE-RELEASE "
                 "and +BUILD, no leading zeros, no \"v\")\n",
                 text.c_str());
    return 1;
  }
  if (argc == 3) {
    const auto last = parse_version(argv[2]);
    if (!last) {
      std::fprintf(stderr, "the last release's version \"%s\" is not a semantic version\n",
                   argv[2]);
      return 1;
    }
    if (!(*version > *last)) {
      std::fprintf(stderr, "%s is not newer than the last release, %s\n", version->text().c_str(),
                   last->text().c_str());
      return 1;
    }
  }
  std::printf("%s\n", version->text().c_str());
  return 0;
}
