// The image decoder as the page's images reach it, with the system's own decoder behind the
// checks (GdkPixbuf on Linux, WIC under Wine): data cut short or damaged, hostile ICO directories
// and images that declare more pixels than their bytes can hold are refused before or by the
// decoder, never turned into invented pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image_decode.h"
#include "support/image_fixtures.h"

namespace orivane::platform {
namespace {

using namespace orivane::testing::image_fixtures;

TEST(ImageDecode, WholeImagesDecodeToTheirSize) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  };
  const Case cases[] = {
      {"png", png(5, 3), 5, 3},
      {"ico of one bitmap", ico({ico_bitmap(4, 2)}), 4, 2},
      // Of several, the largest is decoded, wherever it is listed, and a PNG inside an ICO too.
      {"ico of three", ico({ico_bitmap(2, 2), ico_bitmap(6, 6), ico_bitmap(3, 3)}), 6, 6},
      {"ico holding a png", ico({ico_bitmap(2, 2), png(7, 7)}), 7, 7},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_TRUE(image) << c.name << ": " << image.error().message;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(c.width) * c.height * 4) << c.name;
  }
  // The window's own icon file, as a real ICO of several sizes.
  std::ifstream file(std::string(ORIVANE_SOURCE_DIR) + "/icons/icon.ico", std::ios::binary);
  std::stringstream icon;
  icon << file.rdbuf();
  auto image = decode_image(icon.str());
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_GE(image->width, 32);
}

TEST(ImageDecode, DataCutShortAnywhereIsRefused) {
  // Every start of a whole image, down to a few bytes past its header, is refused: GdkPixbuf
  // answers success from the first 45 bytes of a PNG on, with grey pixels of its own.
  for (const std::string& whole : {png(2, 2), png(30, 20), ico({ico_bitmap(2, 2), ico_bitmap(8, 8)})}) {
    for (std::size_t length = 8; length < whole.size(); ++length) {
      auto image = decode_image(std::string_view(whole).substr(0, length));
      ASSERT_FALSE(image) << "the first " << length << " of " << whole.size() << " bytes";
      EXPECT_EQ(image.error().message, kDamagedImageMessage) << length;
    }
  }
}

TEST(ImageDecode, DamagedDataIsRefused) {
  std::string flipped = png(4, 4);
  flipped[50] ^= 0x40;  // inside the image data: the chunk's CRC no longer matches
  std::string raw_short(4 * (1 + 16) - 30, '\0');
  std::string not_zlib = "\x78\x01\xff\xff\xff\xff" + std::string(80, '\x55');
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a byte changed", flipped},
      // Whole chunks with matching CRCs, but a compressed stream that ends before the last row,
      // or is no compressed stream: only the decoder's own report tells.
      {"image data ends early", png(4, 4, zlib_stored(raw_short))},
      {"image data is not zlib", png(4, 4, not_zlib)},
      {"no image data chunk", kSignature + chunk("IHDR", big_endian(2) + big_endian(2) +
                                                              std::string("\x08\x06\0\0\0", 5)) +
                                  chunk("IEND", "")},
      {"a width of 0", png(0, 2, zlib_stored(std::string(3, '\0')))},
      {"an ico bitmap of negative width", ico({ico_bitmap(-16, 16)})},
      {"an ico bitmap of height 0", ico({ico_bitmap(16, 0)})},
      {"an ico image past the file's end",
       ico({ico_bitmap(2, 2)}).replace(18, 4, little_endian(4000))},
      {"an ico image of size 0", ico({ico_bitmap(2, 2)}).replace(14, 4, little_endian(0))},
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().message, kDamagedImageMessage) << c.name;
  }
}

TEST(ImageDecode, HostileSizesAreRefusedBeforeAnyPixelIsDecoded) {
  // 69 bytes that declare 4096x4096 grey pixels (16 MiB before decompression): deflate cannot
  // hold that in 12 bytes, so nothing is allocated for it.
  std::string bomb = kSignature +
                     chunk("IHDR", big_endian(4096) + big_endian(4096) +
                                       std::string("\x08\x00\0\0\0", 5)) +
                     chunk("IDAT", zlib_stored(std::string(2, '\0')).substr(0, 12)) +
                     chunk("IEND", "");
  ASSERT_EQ(bomb.size(), 69u);
  auto refused = image_to_decode(bomb);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kDamagedImageMessage);

  refused = image_to_decode(ico({ico_bitmap(2, 2), png(5000, 2)}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "image of 5000x2 pixels is larger than 4096x4096");

  // An ICO of 2,900 images is refused from its directory, without a look at any image.
  std::vector<std::string> many(2900, ico_bitmap(16, 16));
  refused = image_to_decode(ico(many));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "an ICO of 2900 images holds more than 64");
  many.resize(kMaxIcoImages);
  auto most = decode_image(ico(many));
  EXPECT_TRUE(most) << most.error().message;
}

TEST(ImageDecode, WhatTheDecoderIsHandedIsOneCheckedImage) {
  auto checked = image_to_decode(ico({ico_bitmap(2, 2), ico_bitmap(6, 6), ico_bitmap(3, 3)}));
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->format, ImageFormat::kIco);
  EXPECT_EQ(checked->bytes, ico({ico_bitmap(6, 6)}).replace(6, 2, "\x06\x06"));
  EXPECT_EQ(checked->width, 6);
  EXPECT_EQ(checked->height, 6);
}

}  // namespace
}  // namespace orivane::platform
