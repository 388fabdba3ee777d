#include "platform/image_decode.h"

namespace orivane::platform {

std::string image_too_large_message(std::int64_t width, std::int64_t height) {
  return "image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels is larger than " + std::to_string(kMaxImageSide) + "x" +
         std::to_string(kMaxImageSide);
}

ImageFormat image_format(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return ImageFormat::kPng;
  // An icon directory: reserved 0, type 1 (an icon), and at least one image.
  if (bytes.size() >= 6 && bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4) &&
      (bytes[4] != 0 || bytes[5] != 0))
    return ImageFormat::kIco;
  return ImageFormat::kNone;
}

bool png_declared_size(std::string_view bytes, std::int64_t& width, std::int64_t& height) {
  // Signature (8 bytes), then the IHDR chunk: length (4), type (4), width (4), height (4).
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR")
    return false;
  auto big_endian = [&](std::size_t at) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  width = big_endian(16);
  height = big_endian(20);
  return true;
}

Result<ImageFormat> format_to_decode(std::string_view bytes) {
  std::int64_t declared_width = 0, declared_height = 0;
  if (png_declared_size(bytes, declared_width, declared_height) &&
      (declared_width > kMaxImageSide || declared_height > kMaxImageSide))
    return Error{image_too_large_message(declared_width, declared_height)};
  const ImageFormat format = image_format(bytes);
  if (format == ImageFormat::kNone) return Error{std::string(kNotAnImageMessage)};
  return format;
}

}  // namespace orivane::platform
