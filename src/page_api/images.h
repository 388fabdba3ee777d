// The page API's operations on native objects: resources (resource_close), images
// (image_from_bytes, image_from_rgba, image_size, image_rgba) and menus. Each is a row of the
// command table with its own permission entries, like the rest of the page API (page_api/api.h);
// the objects live in the page's PageResources.
#pragma once

#include <string>

#include "page_api/dispatcher.h"
#include "page_api/pixel_budget.h"
#include "page_api/resources.h"
#include "platform/image_decode.h"

namespace orivane::page_api {

// An image the page made; its pixels stay with the shell until the page closes it.
class ImageResource final : public PageResources::Resource {
 public:
  ImageResource(platform::RgbaImage image, PixelBudget::Share pixels)
      : image_(std::move(image)), pixels_(std::move(pixels)) {}
  std::string_view kind() const override { return "image"; }
  const platform::RgbaImage& image() const { return image_; }

 private:
  platform::RgbaImage image_;
  PixelBudget::Share pixels_;
};

// Attaches the handlers of the resource and image operations. `resources` outlives the
// dispatcher; null answers every call with the window's absence. Thread: main.
void register_page_objects(Dispatcher& dispatcher, PageResources* resources);

}  // namespace orivane::page_api
