// ASCII case folding: only A-Z change, whatever the locale, and UTF-8 bytes pass through.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/ascii.h"

namespace orivane::platform {
namespace {

TEST(Ascii, FoldsOnlyTheLettersAToZ) {
  // '@' and '[' stand just outside A-Z, '`' and '{' just outside a-z.
  EXPECT_EQ(ascii_lowercase("@AZ[`az{09"), "@az[`az{09");
  std::string upper = "@AZ[`az{09_";
  for (char& c : upper) c = ascii_upper(c);
  EXPECT_EQ(upper, "@AZ[`AZ{09_");
  // İ (U+0130), Ä and the Kelvin sign are left to the code that needs Unicode.
  EXPECT_EQ(ascii_lowercase("\xC4\xB0\xC3\x84\xE2\x84\xAA"), "\xC4\xB0\xC3\x84\xE2\x84\xAA");
  // A Turkish locale lower-cases 'I' to a dotless i in the C library; never here.
  std::setlocale(LC_ALL, "tr_TR.ISO-8859-9");
  EXPECT_EQ(ascii_lowercase("HTTPS://IO"), "https://io");
  std::setlocale(LC_ALL, "C");
}

TEST(Ascii, ComparesWithoutCase) {
  struct Case {
    std::string text, other;
    bool equal, starts, ends;
  };
  const Case cases[] = {
      {"HTTPS://x", "https://", false, true, false},
      {"report.MSI", "msi", false, false, true},
      {"attachment", "ATTACHMENT", true, true, true},
      {"attachmen", "attachment", false, false, false},
      {"", "", true, true, true},
      {"\xC3\x84", "\xC3\xA4", false, false, false},  // Ä and ä differ outside ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.other);
    EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.other), c.equal);
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.other), c.starts);
    EXPECT_EQ(ends_with_ignoring_ascii_case(c.text, c.other), c.ends);
  }
}

}  // namespace
}  // namespace orivane::platform
