/*
 * Checks that status_text pairs known HTTP status codes with their standard reason phrase and
 * gives only the number for a code it has no phrase for.
 */
#include "updates/messages.h"

#include <gtest/gtest.h>

namespace orivane::updates {
namespace {

TEST(UpdateMessages, StatusTextUsesTheStandardPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(301), "301 Moved Permanently");
  EXPECT_EQ(status_text(599), "599");
}

}  // namespace
}  // namespace orivane::updates
