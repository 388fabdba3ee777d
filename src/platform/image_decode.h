// Decoding of PNG and ICO images into straight (not premultiplied) RGBA, by the system's own
// image library: GdkPixbuf on Linux (image_decode_gtk.cc), the Windows Imaging Component on
// Windows (image_decode_win.cc).
//
// Neither library is handed bytes it has not been shown to be able to read in full: the system's
// decoders have answered success for cut-short data (with invented pixels), and crashed or spent
// seconds on hostile ICO directories. So the structure is checked here first, portably: a PNG's
// chunks, each with its CRC, through IEND; an ICO's directory and the header of each image it
// lists. An ICO reaches the system decoder as one image only, the one picked here.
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
// An ICO listing more images than this is refused: no real icon holds nearly so many sizes.
inline constexpr int kMaxIcoImages = 64;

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
// The text of a refusal for a PNG or ICO whose data is cut short, or does not hold together.
inline constexpr std::string_view kDamagedImageMessage =
    "the image's data is cut short or damaged";

// What the system's decoder is handed: a PNG whose chunks are all there, or an ICO of exactly
// one image, whose header and data are all there; and the size the decoded image must have.
struct ImageToDecode {
  ImageFormat format = ImageFormat::kNone;
  std::string bytes;
  int width = 0;
  int height = 0;
};

// Checks `bytes` as a PNG or an ICO and picks what is decoded (of an ICO, its largest image,
// the one with the most bits per pixel among equals). Refused, before any pixel is decoded, when
// they are neither, are cut short or damaged, declare a size of 0 or past kMaxImageSide, or are a
// PNG whose compressed data is too short to hold the pixels it declares. Thread: any.
Result<ImageToDecode> image_to_decode(std::string_view bytes);

// Decodes what image_to_decode picked, with the system's decoder; refused when the decoder
// reports an error, delivers fewer rows than the image has, or a size other than the one
// checked. Thread: any.
Result<RgbaImage> decode_image(const ImageToDecode& checked);

// image_to_decode, then decode_image. Thread: any.
Result<RgbaImage> decode_image(std::string_view bytes);

}  // namespace orivane::platform
