#include "platform/image_decode.h"

#include <array>
#include <optional>

namespace orivane::platform {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint32_t little_endian_32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint16_t little_endian_16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
void put_little_endian_32(std::string& out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The CRC-32 that PNG chunks carry (the same as zlib's).
std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t c = 0xffffffffu;
  for (char byte : bytes) c = table[(c ^ static_cast<unsigned char>(byte)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

Error damaged() { return Error{std::string(kDamagedImageMessage)}; }

// Deflate writes at most 258 bytes for each bit it spends: no compressed stream expands further
// than this (1032 to 1, with some room for the stream's own header and blocks).
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// A PNG whose chunks are whole (length within the bytes, CRC matching) from IHDR through IEND,
// with image data, a valid header, a size within bounds, and enough compressed data for the
// pixels it declares. Its size in `width` and `height`.
Result<void> check_png(std::string_view bytes, int& width, int& height) {
  if (bytes.size() < 8 || bytes.substr(0, 8) != kPngSignature)
    return Error{std::string(kNotAnImageMessage)};
  std::size_t at = 8;
  std::uint64_t image_data = 0;
  bool header = false, ended = false;
  unsigned bits_per_pixel = 0;
  while (!ended) {
    if (bytes.size() - at < 12) return damaged();
    const std::uint32_t length = big_endian_32(bytes, at);
    if (length > 0x7fffffffu || bytes.size() - at - 12 < length) return damaged();
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view data = bytes.substr(at + 8, length);
    // A size past the bounds is refused from the header as it stands.
    if (!header && type == "IHDR" && length == 13 &&
        (big_endian_32(data, 0) > static_cast<std::uint32_t>(kMaxImageSide) ||
         big_endian_32(data, 4) > static_cast<std::uint32_t>(kMaxImageSide)))
      return Error{image_too_large_message(big_endian_32(data, 0), big_endian_32(data, 4))};
    if (crc32(bytes.substr(at + 4, 4 + static_cast<std::size_t>(length))) !=
        big_endian_32(bytes, at + 8 + length))
      return damaged();
    if (!header) {
      if (type != "IHDR" || length != 13) return damaged();
      const std::uint32_t declared_width = big_endian_32(data, 0);
      const std::uint32_t declared_height = big_endian_32(data, 4);
      if (declared_width == 0 || declared_height == 0) return damaged();
      width = static_cast<int>(declared_width);
      height = static_cast<int>(declared_height);
      const unsigned depth = static_cast<unsigned char>(data[8]);
      const unsigned colour = static_cast<unsigned char>(data[9]);
      const unsigned channels = colour == 0 || colour == 3 ? 1
                                : colour == 4          ? 2
                                : colour == 2          ? 3
                                : colour == 6          ? 4
                                                       : 0;
      if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return damaged();
      bits_per_pixel = channels * depth;
      header = true;
    } else if (type == "IHDR") {
      return damaged();
    } else if (type == "IDAT") {
      image_data += length;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + static_cast<std::size_t>(length);
  }
  // The pixels' bytes, before the filter byte each row adds; what an interlaced image holds is
  // not less.
  const std::uint64_t pixel_bytes =
      (static_cast<std::uint64_t>(width) * height * bits_per_pixel + 7) / 8;
  if (image_data == 0 || image_data * kMaxDeflateRatio + 1024 < pixel_bytes) return damaged();
  return {};
}

// One image an ICO lists, as its directory and its own header describe it.
struct IcoImage {
  std::string_view data;
  std::string_view directory_entry;
  int width = 0;
  int height = 0;
  unsigned bits_per_pixel = 0;
  bool png = false;
};

// The header of a bitmap image in an ICO: a BITMAPINFOHEADER with a positive size (the height
// counts the colour rows and the mask's rows), no compression, and rows, palette and mask all
// within the image's data.
Result<void> check_ico_bitmap(IcoImage& image) {
  const std::string_view data = image.data;
  if (data.size() < 40) return damaged();
  const std::uint32_t header_size = little_endian_32(data, 0);
  const auto declared_width = static_cast<std::int32_t>(little_endian_32(data, 4));
  const auto declared_height = static_cast<std::int32_t>(little_endian_32(data, 8));
  const std::uint16_t planes = little_endian_16(data, 12);
  const std::uint16_t bits = little_endian_16(data, 14);
  const std::uint32_t compression = little_endian_32(data, 16);
  const std::uint32_t colours_used = little_endian_32(data, 32);
  if (header_size < 40 || header_size > data.size()) return damaged();
  if (declared_width <= 0 || declared_height <= 0 || declared_height % 2 != 0) return damaged();
  const std::int64_t height = declared_height / 2;
  if (declared_width > kMaxImageSide || height > kMaxImageSide)
    return Error{image_too_large_message(declared_width, height)};
  if (planes != 1 || compression != 0) return damaged();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return damaged();
  const std::uint64_t palette_entries =
      bits <= 8 ? (colours_used != 0 ? colours_used : (1u << bits)) : colours_used;
  if (palette_entries > 256) return damaged();
  const std::uint64_t colour_stride = ((static_cast<std::uint64_t>(declared_width) * bits + 31) / 32) * 4;
  const std::uint64_t mask_stride = ((static_cast<std::uint64_t>(declared_width) + 31) / 32) * 4;
  const std::uint64_t needed =
      header_size + palette_entries * 4 + (colour_stride + mask_stride) * static_cast<std::uint64_t>(height);
  if (needed > data.size()) return damaged();
  image.width = declared_width;
  image.height = static_cast<int>(height);
  image.bits_per_pixel = bits;
  return {};
}

// The ICO's directory and every image it lists, checked; the image to decode.
Result<IcoImage> pick_ico_image(std::string_view bytes) {
  const std::size_t count = little_endian_16(bytes, 4);
  if (count > static_cast<std::size_t>(kMaxIcoImages))
    return Error{"an ICO of " + std::to_string(count) + " images holds more than " +
                 std::to_string(kMaxIcoImages)};
  const std::size_t directory_end = 6 + 16 * count;
  if (count == 0 || bytes.size() < directory_end) return damaged();
  std::optional<IcoImage> best;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t entry = 6 + 16 * index;
    const std::uint32_t size = little_endian_32(bytes, entry + 8);
    const std::uint32_t offset = little_endian_32(bytes, entry + 12);
    if (size == 0 || offset < directory_end || offset > bytes.size() ||
        size > bytes.size() - offset)
      return damaged();
    IcoImage image;
    image.data = bytes.substr(offset, size);
    image.directory_entry = bytes.substr(entry, 16);
    if (image.data.size() >= 8 && image.data.substr(0, 8) == kPngSignature) {
      image.png = true;
      auto checked = check_png(image.data, image.width, image.height);
      if (!checked) return checked.error();
      image.bits_per_pixel = 32;
    } else {
      auto checked = check_ico_bitmap(image);
      if (!checked) return checked.error();
    }
    const auto area = [](const IcoImage& i) { return static_cast<std::int64_t>(i.width) * i.height; };
    if (!best || area(image) > area(*best) ||
        (area(image) == area(*best) && image.bits_per_pixel > best->bits_per_pixel))
      best = image;
  }
  return *best;
}

}  // namespace

std::string image_too_large_message(std::int64_t width, std::int64_t height) {
  return "image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels is larger than " + std::to_string(kMaxImageSide) + "x" +
         std::to_string(kMaxImageSide);
}

ImageFormat image_format(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == kPngSignature) return ImageFormat::kPng;
  // An icon directory: reserved 0, type 1 (an icon), and at least one image.
  if (bytes.size() >= 6 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4) &&
      (bytes[4] != 0 || bytes[5] != 0))
    return ImageFormat::kIco;
  return ImageFormat::kNone;
}

bool png_declared_size(std::string_view bytes, std::int64_t& width, std::int64_t& height) {
  // Signature (8 bytes), then the IHDR chunk: length (4), type (4), width (4), height (4).
  if (bytes.size() < 24 || bytes.substr(0, 8) != kPngSignature || bytes.substr(12, 4) != "IHDR")
    return false;
  width = big_endian_32(bytes, 16);
  height = big_endian_32(bytes, 20);
  return true;
}

Result<ImageToDecode> image_to_decode(std::string_view bytes) {
  ImageToDecode checked;
  switch (image_format(bytes)) {
    case ImageFormat::kNone:
      return Error{std::string(kNotAnImageMessage)};
    case ImageFormat::kPng: {
      auto png = check_png(bytes, checked.width, checked.height);
      if (!png) return png.error();
      checked.format = ImageFormat::kPng;
      checked.bytes = std::string(bytes);
      return checked;
    }
    case ImageFormat::kIco:
      break;
  }
  auto picked = pick_ico_image(bytes);
  if (!picked) return picked.error();
  checked.width = picked->width;
  checked.height = picked->height;
  if (picked->png) {
    checked.format = ImageFormat::kPng;
    checked.bytes = std::string(picked->data);
    return checked;
  }
  // An ICO of the one image: its header, its directory entry (pointing just past it), its data.
  checked.format = ImageFormat::kIco;
  checked.bytes.assign("\0\0\1\0\1\0", 6);
  checked.bytes.append(picked->directory_entry);
  put_little_endian_32(checked.bytes, 6 + 12, 6 + 16);
  // The directory's size bytes as the image's own header gives them (0 stands for 256 or more),
  // so that the decoder reads the size that was checked.
  checked.bytes[6] = static_cast<char>(checked.width >= 256 ? 0 : checked.width);
  checked.bytes[7] = static_cast<char>(checked.height >= 256 ? 0 : checked.height);
  checked.bytes.append(picked->data);
  return checked;
}

Result<RgbaImage> decode_image(std::string_view bytes) {
  auto checked = image_to_decode(bytes);
  if (!checked) return checked.error();
  return decode_image(*checked);
}

}  // namespace orivane::platform
