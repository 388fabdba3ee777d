#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updates/kept_version.h"
#include "updates/messages.h"

namespace orivane::updates {
namespace {

TEST(KeptVersion, TheMarkerHoldsOneVersionText) {
  struct Case {
    std::string marker;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"1.4.0\n", "1.4.0"},
      {"1.4.0", "1.4.0"},
      {"1.4.0\r\n", "1.4.0"},
      {"0.3.0-beta.2+7\n", "0.3.0-beta.2+7"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"1.4.0\n\n", std::nullopt},
      {"1.4.0\nrm -rf ~\n", std::nullopt},
      {"v1.4.0\n", std::nullopt},   // not the text the installers write
      {"01.4.0\n", std::nullopt},   // nor a version at all
      {" 1.4.0\n", std::nullopt},
      {"1.4\n", std::nullopt},
      {"<b>1.4.0</b>\n", std::nullopt},
      {std::string(200, '1'), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kept_version_from_marker(c.marker), c.version) << "marker: " << c.marker;
}

// After a failed start the kept version is offered, and the page's request takes it once.
TEST(KeptVersion, AFailedStartOffersItAndTheRequestTakesItOnce) {
  KeptVersionPolicy policy(std::string("1.4.0"));
  EXPECT_EQ(policy.offer_after_failed_start(), "1.4.0");
  auto taken = policy.take_for_going_back();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "1.4.0");
  auto again = policy.take_for_going_back();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kNothingToGoBackTo);
}

// A page that asks before any failure (the status page is shown during every start) is refused:
// the kept version is still needed if this start fails, and must not replace a start under way.
TEST(KeptVersion, NothingIsTakenBeforeTheOffer) {
  KeptVersionPolicy policy(std::string("1.4.0"));
  EXPECT_FALSE(policy.take_for_going_back());
  EXPECT_EQ(policy.offer_after_failed_start(), "1.4.0");
  EXPECT_TRUE(policy.take_for_going_back());
}

// Once the studio has been shown the kept version goes, once, and is never offered again.
TEST(KeptVersion, TheStudioRemovesItOnceAndEndsTheOffer) {
  KeptVersionPolicy policy(std::string("1.4.0"));
  EXPECT_TRUE(policy.remove_after_studio());
  EXPECT_FALSE(policy.remove_after_studio());
  EXPECT_EQ(policy.offer_after_failed_start(), std::nullopt);
  EXPECT_FALSE(policy.take_for_going_back());
}

TEST(KeptVersion, WithoutAKeptVersionNothingIsOfferedOrRemoved) {
  KeptVersionPolicy policy(std::nullopt);
  EXPECT_EQ(policy.offer_after_failed_start(), std::nullopt);
  EXPECT_FALSE(policy.take_for_going_back());
  EXPECT_FALSE(policy.remove_after_studio());
}

}  // namespace
}  // namespace orivane::updates
