#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

#include "platform/image_decode.h"

namespace orivane::platform {
namespace {

// GdkPixbuf answers success for data that ends before the last row (the rows never written keep
// whatever the new pixbuf held): the rows the loader reports as written are counted instead.
struct LoaderState {
  int rows_written = 0;
};

void on_area_updated(GdkPixbufLoader*, int, int y, int, int height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  state->rows_written = std::max(state->rows_written, y + height);
}

}  // namespace

Result<RgbaImage> decode_image(const ImageToDecode& checked) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(
      checked.format == ImageFormat::kPng ? "png" : "ico", nullptr);
  if (loader == nullptr) return Error{"the system's image decoder is not available"};
  LoaderState state;
  g_signal_connect(loader, "area-updated", G_CALLBACK(on_area_updated), &state);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(checked.bytes.data()), checked.bytes.size(), &error);
  // The loader is closed even after a failed write, which it requires before it goes; that
  // close's own error is of no further interest.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  const bool failed = error != nullptr;
  if (error != nullptr) g_error_free(error);
  GdkPixbuf* pixbuf = written && closed && !failed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_width(pixbuf) != checked.width ||
      gdk_pixbuf_get_height(pixbuf) != checked.height || state.rows_written < checked.height) {
    g_object_unref(loader);
    return Error{std::string(kDamagedImageMessage)};
  }
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  image.rgba.resize(row_bytes * image.height);
  auto* out = reinterpret_cast<guchar*>(image.rgba.data());
  for (int y = 0; y < image.height; ++y, out += row_bytes) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    if (alpha && channels == 4) {
      std::memcpy(out, row, row_bytes);
      continue;
    }
    guchar* to = out;
    for (int x = 0; x < image.width; ++x, to += 4) {
      const guchar* pixel = row + static_cast<std::size_t>(x) * channels;
      to[0] = pixel[0];
      to[1] = pixel[1];
      to[2] = pixel[2];
      to[3] = alpha ? pixel[3] : 0xff;
    }
  }
  g_object_unref(loader);
  return image;
}

}  // namespace orivane::platform
