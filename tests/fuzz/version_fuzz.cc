// The version parser and the release order. Up to three versions per input, one per line: each
// parsed version reads back from its own text, and the order is a total order that agrees with
// equality of the texts.
#include <compare>
#include <optional>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "updates/version.h"

using namespace orivane;
using updates::Version;

namespace {

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  std::vector<Version> versions;
  while (versions.size() < 3) {
    const std::size_t end = input.find('\n');
    const auto version = updates::parse_version(input.substr(0, end));
    if (version) {
      const auto again = updates::parse_version(version->text());
      FUZZ_CHECK(again);
      FUZZ_CHECK(again->text() == version->text());
      FUZZ_CHECK(updates::compare_versions(*again, *version) == 0);
      versions.push_back(*version);
    }
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  for (const Version& a : versions) {
    for (const Version& b : versions) {
      const auto ab = updates::compare_versions(a, b);
      FUZZ_CHECK(ab == reversed(updates::compare_versions(b, a)));
      FUZZ_CHECK((ab == 0) == (a.text() == b.text()));
      for (const Version& c : versions) {
        const auto bc = updates::compare_versions(b, c);
        if (ab <= 0 && bc <= 0) FUZZ_CHECK(updates::compare_versions(a, c) <= 0);
      }
    }
  }
  return 0;
}
