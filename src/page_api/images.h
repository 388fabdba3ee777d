// The page API's operations on native objects in general (resource_close) and on images
// (image_from_bytes, image_from_rgba, image_size, image_rgba): rows of page_api/table.h. The
// objects live in the page's PageResources.
#pragma once

#include <string>

#include "page_api/pixel_budget.h"
#include "page_api/resources.h"
#include "platform/image_decode.h"

namespace orivane::page_api {

// An image the page made; its pixels stay with the shell until the page closes it.
class ImageResource final : public PageResources::Resource {
 public:
  static constexpr std::string_view kKind = "image";
  // `pixels`: the share of the page's pixel budget the image holds, given back when it goes.
  explicit ImageResource(platform::RgbaImage image, PixelBudget::Share pixels = {})
      : image_(std::move(image)), pixels_(std::move(pixels)) {}
  std::string_view kind() const override { return kKind; }
  const platform::RgbaImage& image() const { return image_; }

 private:
  platform::RgbaImage image_;
  PixelBudget::Share pixels_;
};

}  // namespace orivane::page_api
