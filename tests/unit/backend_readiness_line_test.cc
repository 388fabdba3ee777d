/*
 * Tests the readiness-line parser, the studio address builder and hex_text. A readiness line must
 * begin exactly with the prefix and a single space. The number may be padded with ASCII or Unicode
 * spaces, may have one leading plus sign and may have leading zeros. It is refused for a value
 * past 65535, for any other sign, or for trailing text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/readiness_line.h"

namespace orivane::backend {
namespace {

TEST(ReadinessLine, AcceptedAndRefusedForms) {
  struct Case {
    std::string line;
    std::optional<std::uint16_t> port;
  };
  // Leading zeros do not count toward the range, so twenty-one digits ending in 65535 still pass.
  // 4294975061 is refused rather than taken modulo 2^32.
  const std::vector<Case> cases = {
      {"TLX_READY port=8765", 8765},
      {"TLX_READY port= 8765 ", 8765},
      {"TLX_READY port=\t8765\r", 8765},
      {"TLX_READY port=+8765", 8765},
      {"TLX_READY port=\xC2\xA0"
       "8765\xE3\x80\x80",
       8765},  // no-break and ideographic spaces
      {"TLX_READY port=0008765", 8765},
      {"TLX_READY port=0", 0},
      {"TLX_READY port=65535", 65535},
      {"TLX_READY port=00000000000000000065535", 65535},
      {"TLX_READY port=65536", std::nullopt},
      {"TLX_READY port=70000", std::nullopt},
      {"TLX_READY port=99999999999999999999", std::nullopt},
      {"TLX_READY port=4294975061", std::nullopt},  // 2^32 + 8765 must not wrap to 8765
      {"TLX_READY port=-1", std::nullopt},
      {"TLX_READY port=", std::nullopt},
      {"TLX_READY port=   ", std::nullopt},
      {"TLX_READY port=+", std::nullopt},
      {"TLX_READY port=++8765", std::nullopt},
      {"TLX_READY port=+ 8765", std::nullopt},
      {"TLX_READY port=87 65", std::nullopt},
      {"TLX_READY port=8765x", std::nullopt},
      {"TLX_READY port=0x10", std::nullopt},
      {" TLX_READY port=8765", std::nullopt},
      {"tlx_ready port=8765", std::nullopt},
      {"TLX_READY port:8765", std::nullopt},
      {"TLX_READY  port=8765", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_readiness_line(c.line), c.port) << "line: " << c.line;
  }
}

TEST(StudioUrl, JoinsPortVersionAndTokenUnescaped) {
  const std::string token(64, 'a');
  EXPECT_EQ(studio_url(8765, "0.2.6", token),
            "http://127.0.0.1:8765/studio.html?v=0.2.6&t=" + token);
  // Version and token go in unescaped: the space and the ampersand in the version appear as they
  // are, so the query gains an extra separator.
  EXPECT_EQ(studio_url(0, "1.0 beta&x", "t"), "http://127.0.0.1:0/studio.html?v=1.0 beta&x&t=t");
}

TEST(HexText, TwoLowercaseDigitsPerByteInOrder) {
  // 0x0f keeps its leading zero, so every byte gives exactly two digits and five bytes give ten
  // characters.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x12};
  EXPECT_EQ(hex_text(bytes), "000fa0ff12");
}

}  // namespace
}  // namespace orivane::backend
