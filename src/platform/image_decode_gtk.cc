#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/image_decode.h"

namespace orivane::platform {
namespace {

struct LoaderState {
  bool too_large = false;
  int width = 0;
  int height = 0;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* state = static_cast<LoaderState*>(data);
  state->width = width;
  state->height = height;
  if (width > kMaxImageSide || height > kMaxImageSide) {
    // The loader cannot be stopped from here; asking for a tiny result keeps it from allocating
    // the declared size, and the result is refused below.
    state->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes) {
  const auto format = format_to_decode(bytes);
  if (!format) return format.error();
  GdkPixbufLoader* loader =
      gdk_pixbuf_loader_new_with_type(*format == ImageFormat::kPng ? "png" : "ico", nullptr);
  if (loader == nullptr) return Error{"the system's image decoder is not available"};
  LoaderState state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &state);
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                         bytes.size(), &error);
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (error != nullptr) g_error_free(error);
  if (state.too_large) {
    g_object_unref(loader);
    return Error{image_too_large_message(state.width, state.height)};
  }
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    return Error{std::string(kNotAnImageMessage)};
  }
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  std::size_t out = 0;
  for (int y = 0; y < image.height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* pixel = row + static_cast<std::size_t>(x) * channels;
      image.rgba[out++] = static_cast<char>(pixel[0]);
      image.rgba[out++] = static_cast<char>(pixel[1]);
      image.rgba[out++] = static_cast<char>(pixel[2]);
      image.rgba[out++] = static_cast<char>(alpha ? pixel[3] : 0xff);
    }
  }
  g_object_unref(loader);
  return image;
}

}  // namespace orivane::platform
