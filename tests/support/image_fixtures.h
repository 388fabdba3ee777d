// Small PNG and ICO images made byte by byte for the tests of the image decoder and the page's
// images: whole ones, and the parts to make cut-short or damaged ones from. The PNGs' image data
// is stored uncompressed, so that its size is what the test says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orivane::testing::image_fixtures {

inline std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}
inline std::string little_endian(std::uint32_t value, int bytes = 4) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xffffffffu;
  for (char byte : bytes) {
    c ^= static_cast<unsigned char>(byte);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  return big_endian(static_cast<std::uint32_t>(data.size())) + body + big_endian(crc32(body));
}

// A zlib stream of `raw` in stored (uncompressed) blocks.
inline std::string zlib_stored(std::string_view raw) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
    out += static_cast<char>(at + length == raw.size() ? 1 : 0);
    out += little_endian(static_cast<std::uint32_t>(length), 2);
    out += little_endian(static_cast<std::uint32_t>(~length & 0xffff), 2);
    out += raw.substr(at, length);
    at += length;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (char byte : raw) a = (a + static_cast<unsigned char>(byte)) % 65521, b = (b + a) % 65521;
  return out + big_endian((b << 16) | a);
}

inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// An 8-bit RGBA PNG of `width` x `height` whose pixels are a pattern, with its image data
// as `image_data` when given.
inline std::string png(std::uint32_t width, std::uint32_t height, std::string image_data = "") {
  if (image_data.empty()) {
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
      raw += '\0';
      for (std::uint32_t x = 0; x < width * 4; ++x) raw += static_cast<char>(x * 7 + y * 13);
    }
    image_data = zlib_stored(raw);
  }
  return kSignature +
         chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x08\x06\0\0\0", 5)) +
         chunk("IDAT", image_data) + chunk("IEND", "");
}

// `count` zero bytes, zlib-compressed: one literal, then copies of 258 bytes from one byte back
// (deflate's fixed codes), the way an encoder squeezes a blank image.
inline std::string zlib_zeros(std::size_t count) {
  std::string out("\x78\x01", 2);
  std::uint32_t bits = 0;
  int held = 0;
  const auto put = [&](std::uint32_t value, int length) {  // least significant bit first
    bits |= value << held;
    held += length;
    for (; held >= 8; held -= 8, bits >>= 8) out += static_cast<char>(bits & 0xff);
  };
  const auto put_code = [&](std::uint32_t code, int length) {  // Huffman codes: first bit first
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    put(reversed, length);
  };
  put(1, 1);  // the last block
  put(1, 2);  // fixed Huffman codes
  std::size_t written = 0;
  if (count > 0) put_code(0x30, 8), ++written;  // the literal 0
  for (; count - written >= 258; written += 258) {
    put_code(0xC5, 8);  // length 258
    put_code(0, 5);     // distance 1
  }
  for (; written < count; ++written) put_code(0x30, 8);
  put_code(0, 7);  // end of block
  if (held > 0) out += static_cast<char>(bits & 0xff);
  const std::uint32_t a = 1, b = static_cast<std::uint32_t>(count % 65521);
  return out + big_endian((b << 16) | a);
}

// A black PNG of one bit per pixel: large in pixels, small in bytes (4096x4096 in about 13 KiB,
// within what one call may carry).
inline std::string black_png(std::uint32_t width, std::uint32_t height) {
  const std::size_t raw = static_cast<std::size_t>(height) * (1 + (width + 7) / 8);
  return kSignature +
         chunk("IHDR", big_endian(width) + big_endian(height) + std::string("\x01\x00\0\0\0", 5)) +
         chunk("IDAT", zlib_zeros(raw)) + chunk("IEND", "");
}

// The bitmap of a 32-bit ICO image: header, colour rows, mask rows.
inline std::string ico_bitmap(std::int32_t width, std::int32_t height) {
  std::string bitmap = little_endian(40) + little_endian(static_cast<std::uint32_t>(width)) +
                       little_endian(static_cast<std::uint32_t>(height * 2)) +
                       little_endian(1, 2) + little_endian(32, 2) + std::string(24, '\0');
  const std::int64_t rows = height > 0 ? height : 0;
  const std::int64_t columns = width > 0 ? width : 0;
  for (std::int64_t i = 0; i < rows * columns; ++i) bitmap += std::string("\x10\x20\x30\xff", 4);
  bitmap += std::string(static_cast<std::size_t>(rows * ((columns + 31) / 32) * 4), '\0');
  return bitmap;
}

// An ICO listing `images` in that order.
inline std::string ico(const std::vector<std::string>& images) {
  std::string out = std::string("\0\0\1\0", 4) + little_endian(static_cast<std::uint32_t>(images.size()), 2);
  std::size_t offset = 6 + 16 * images.size();
  for (const std::string& image : images) {
    out += std::string("\x10\x10\0\0\1\0\x20\0", 8) +
           little_endian(static_cast<std::uint32_t>(image.size())) +
           little_endian(static_cast<std::uint32_t>(offset));
    offset += image.size();
  }
  for (const std::string& image : images) out += image;
  return out;
}

}  // namespace orivane::testing::image_fixtures
