/*
 * Checks parse_version and the ordering of Version: canonical text round-trips, pre-releases rank
 * below their release, and build metadata ranks above it in an order of its own. Leading v
 * characters are dropped and malformed text is refused. should_offer offers only newer releases
 * unless downgrades are allowed.
 */
#include <gtest/gtest.h>

#include "updates/manifest.h"
#include "updates/version.h"

namespace orivane::updates {
// Readable failure messages.
void PrintTo(const Version& version, std::ostream* out) { *out << version.text(); }

namespace {

TEST(Version, AscendingChainIsStrictlyOrdered) {
  // Each entry is strictly older than every later one.
  const char* chain[] = {"0.2.5",
                         "0.2.6-alpha",
                         "0.2.6-alpha.1",
                         "0.2.6-alpha.beta",
                         "0.2.6-beta",
                         "0.2.6-beta.2",
                         "0.2.6-beta.11",
                         "0.2.6-rc.1",
                         "0.2.6",
                         "0.2.6+01",
                         "0.2.6+1",
                         "0.2.6+2",
                         "0.2.6+10",
                         "0.2.6+10.1",
                         "0.2.6+build",
                         "0.2.7",
                         "0.10.0",
                         "1.0.0",
                         "18446744073709551615.0.0"};
  // Every pair is compared both ways, so < and > are each checked for all ordered pairs.
  for (size_t i = 0; i < std::size(chain); ++i) {
    const auto a = parse_version(chain[i]);
    ASSERT_TRUE(a) << chain[i];
    EXPECT_EQ(a->text(), chain[i]);
    EXPECT_EQ(*a, *a);
    for (size_t j = i + 1; j < std::size(chain); ++j) {
      const auto b = parse_version(chain[j]);
      ASSERT_TRUE(b) << chain[j];
      EXPECT_LT(*a, *b) << chain[i] << " < " << chain[j];
      EXPECT_GT(*b, *a) << chain[j] << " > " << chain[i];
    }
  }
}

// Any number of lowercase v characters are removed; an uppercase V is refused below.
TEST(Version, LeadingVIsIgnored) {
  EXPECT_EQ(parse_version("v0.2.7")->text(), "0.2.7");
  EXPECT_EQ(parse_version("vv1.0.0-rc.1+5")->text(), "1.0.0-rc.1+5");
}

TEST(Version, MalformedTextsAreRefused) {
  // Refused: missing or extra parts, leading zeros in numbers and numeric pre-release identifiers,
  // empty identifiers, an underscore, a second plus, surrounding spaces, a sign, and a major one
  // past the largest 64-bit value.
  for (const char* text : {"", "0.2", "0.2.6.1", "00.2.6", "0.02.6", "0.2.x", "0.2.6-", "0.2.6+",
                           "0.2.6-01", "0.2.6-a..b", "0.2.6-a_b", "0.2.6+a+b", " 0.2.6", "0.2.6 ",
                           "-1.0.0", "18446744073709551616.0.0", "V0.2.6"})
    EXPECT_FALSE(parse_version(text)) << text;
}

// Against 0.2.6, a build-metadata release counts as newer, an equal version is never offered, and
// a pre-release of it or an older version is offered only with downgrades allowed.
TEST(Version, OnlyNewerIsOfferedUnlessDowngradesAreAllowed) {
  const Version current = *parse_version("0.2.6");
  struct Case {
    const char* remote;
    bool offered;
    bool offered_with_downgrades;
  };
  for (const Case& c :
       {Case{"0.2.7", true, true}, Case{"0.2.6+1", true, true}, Case{"0.2.6", false, false},
        Case{"0.2.6-rc.1", false, true}, Case{"0.1.0", false, true}}) {
    const Version remote = *parse_version(c.remote);
    EXPECT_EQ(should_offer(remote, current, false), c.offered) << c.remote;
    EXPECT_EQ(should_offer(remote, current, true), c.offered_with_downgrades) << c.remote;
  }
}

}  // namespace
}  // namespace orivane::updates
