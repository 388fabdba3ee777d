// Semantic versions (semver.org 2.0) and the order in which releases are compared.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orivane::updates {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"

  // The canonical text, for example "0.2.7-beta.1+42".
  std::string text() const;
};

// `text` without its leading "v" characters ("v0.2.7" is "0.2.7"), as release tags often carry
// one. Thread: any.
std::string_view without_leading_v(std::string_view text);

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" after without_leading_v. Thread: any.
std::optional<Version> parse_version(std::string_view text);

// A total order over versions. Major, minor, patch and the pre-release part follow semver
// precedence (1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0). Semver leaves build metadata out
// of precedence, but a rebuild such as 0.2.6+1 must be offered over 0.2.6, so here the build part
// takes part after everything else: no build part comes first, then build parts are compared
// identifier by identifier like pre-release ones (numeric identifiers by value and before
// alphanumeric ones, alphanumeric ones in ASCII order, a shorter list first when it is a prefix),
// and numeric identifiers of equal value but different spelling ("01", "1") by their text. Two
// versions are equal only when their canonical texts are.
std::strong_ordering compare_versions(const Version& a, const Version& b);

inline bool operator==(const Version& a, const Version& b) {
  return compare_versions(a, b) == std::strong_ordering::equal;
}
inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
  return compare_versions(a, b);
}

}  // namespace orivane::updates
