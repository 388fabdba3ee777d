// Base64 as minisign keys and signatures use it: the standard alphabet, padded, decoded strictly.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/base64.h"

namespace orivane::platform {
namespace {

// The decoder is strict: anything other than padded, standard-alphabet text is refused, and a
// refusal tests false. No partial bytes come back.
TEST(Base64, StrictDecoding) {
  EXPECT_EQ(decode_base64("T3JpdmFuZQ=="), "Orivane");
  EXPECT_EQ(decode_base64("T3Jp"), "Ori");
  EXPECT_EQ(decode_base64(""), "");
  // These are, in order: missing padding, an inner space, non-zero spare bits in the last
  // character ("R" where "Q" leaves them zero), a trailing newline, "=" inside a group, padding
  // only, and one "=" too many.
  for (const char* bad :
       {"T3JpdmFuZQ", "T3Jp dmFu", "T3JpdmFuZR==", "T3Jp\n", "T3=p", "====", "T3JpdmFuZQ==="})
    EXPECT_FALSE(decode_base64(bad)) << bad;
  EXPECT_EQ(encode_base64("Orivane"), "T3JpdmFuZQ==");
}

TEST(Base64, RoundTripsTheStandardVectorsAndEveryByte) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  // Each pair is checked both ways, including the empty pair and every padding length: none, one
  // "=" and two.
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(encode_base64(bytes), text);
    EXPECT_EQ(decode_base64(text), bytes);
  }
  std::string every_byte;
  // Covers all 256 byte values, including zero and the bytes above 127 that go through a signed
  // char.
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  EXPECT_EQ(decode_base64(encode_base64(every_byte)), every_byte);
}

}  // namespace
}  // namespace orivane::platform
