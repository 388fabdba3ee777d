// Decoding of PNG and ICO images into straight (not premultiplied) RGBA, by the system's own
// image library: GdkPixbuf on Linux (image_decode_gtk.cc), the Windows Imaging Component on
// Windows (image_decode_win.cc). Nothing here parses the formats by hand beyond reading the size
// a PNG declares, which is checked before any pixel is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orivane::platform {

// An image decoded from bytes: width * height * 4 bytes, row by row, top row first, R G B A.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::string rgba;
};

// Images wider or taller than this are refused before they are decoded.
inline constexpr int kMaxImageSide = 4096;

// The text of a refusal for an image larger than kMaxImageSide in either direction.
std::string image_too_large_message(std::int64_t width, std::int64_t height);

// The size a PNG declares in its header; nothing read when `bytes` do not start as a PNG does.
// Thread: any.
bool png_declared_size(std::string_view bytes, std::int64_t& width, std::int64_t& height);

enum class ImageFormat { kNone, kPng, kIco };
// What `bytes` start as: a PNG's signature, an ICO's header, or neither. Only these two formats
// are handed to the decoder, whatever else the system's library could read. Thread: any.
ImageFormat image_format(std::string_view bytes);

// The text of a refusal for bytes that are neither.
inline constexpr std::string_view kNotAnImageMessage = "the bytes are not a PNG or ICO image";

// What `bytes` are handed to the decoder as; refused when they are neither a PNG nor an ICO, or
// are a PNG that declares a size past kMaxImageSide. Both decoders ask this first. Thread: any.
Result<ImageFormat> format_to_decode(std::string_view bytes);

// Decodes a PNG or an ICO (the largest image an ICO holds). Thread: any.
Result<RgbaImage> decode_image(std::string_view bytes);

}  // namespace orivane::platform
