/*
 * Builds the page API's image rows and the row that closes any resource. The two creating handlers
 * share one PixelBudget: each takes the image's pixels from it before making the image and hands
 * that share to the ImageResource. The id PageResources::add gives is their answer. The reading
 * rows reach the image through the "rid" rule, already checked to be live and an image.
 */
#include "page_api/images.h"

#include "page_api/messages.h"
#include "page_api/table.h"
#include "platform/base64.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;

// No call carries more: its arguments are at most 64 KiB of JSON.
constexpr std::size_t kMaxImageBytes = 64 * 1024;

// An error from add is passed on; otherwise the id is answered as a JSON number.
CommandResult added(PageResources& resources, std::unique_ptr<PageResources::Resource> resource) {
  auto id = resources.add(std::move(resource));
  if (!id) return id.error();
  return json(*id);
}

}  // namespace

std::vector<Operation> image_operations() {
  // The page's images' pixels, taken before an image is decoded and given back when it closes.
  auto budget = std::make_shared<PixelBudget>();
  const auto image = resource("rid", ImageResource::kKind);
  // Built apart from the list so answers_bytes can be set on it; it goes last in the returned
  // rows.
  Operation rgba{"image_rgba", "image", "rgba", {image},
                 "The image's pixels as RGBA bytes, row by row.",
                 [](const Call& call) -> CommandResult {
                   // The whole pixel buffer as Base64: a 2 × 2 image has 16 bytes and answers 24
                   // characters.
                   return json(platform::encode_base64(
                       call.args.resource<ImageResource>("rid").image().rgba));
                 },
                 Needs::kResources};
  rgba.answers_bytes = true;
  return {
      {"resource_close", "resource", "close", {integer("rid", 0, INT64_MAX)},
       "Frees an image, a menu or a tray icon.",
       [](const Call& call) -> CommandResult {
         // A plain integer rather than a resource rule, so an id of any kind reaches close, which
         // alone decides.
         auto closed = call.resources->close(static_cast<std::uint64_t>(call.args.integer("rid")));
         if (!closed) return closed.error();
         return json(nullptr);
       },
       Needs::kResources},
      {"image_from_bytes", "image", "fromBytes", {bytes("bytes", kMaxImageBytes)},
       "An image decoded from PNG (or, on Windows, ICO) bytes; answers its id.",
       [budget](const Call& call) -> CommandResult {
         auto checked = platform::image_to_decode(call.args.text("bytes"));
         if (!checked) return checked.error();
         // The budget is taken from the size image_to_decode reports, before decode_image runs, so
         // an image over budget is refused undecoded.
         auto pixels = budget->take(checked->width, checked->height);
         if (!pixels) return pixels.error();
         auto decoded = platform::decode_image(*checked);
         if (!decoded) return decoded.error();
         return added(*call.resources,
                      std::make_unique<ImageResource>(std::move(*decoded), std::move(*pixels)));
       },
       Needs::kNewResource},
      {"image_from_rgba", "image", "fromRgba",
       {bytes("rgba", kMaxImageBytes), integer("width", 1, INT32_MAX),
        integer("height", 1, INT32_MAX)},
       "An image from RGBA bytes of width × height pixels; answers its id.",
       [budget](const Call& call) -> CommandResult {
         const auto width = call.args.integer("width");
         const auto height = call.args.integer("height");
         // The sides are bounded before they are multiplied. With bytes at most 64 KiB, only
         // images up to 16384 pixels can match, such as 128 × 128 × 4 = 65536 bytes.
         if (width > platform::kMaxImageSide || height > platform::kMaxImageSide)
           return Error{platform::image_too_large_message(width, height)};
         const std::string& rgba = call.args.text("rgba");
         const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
         // Width 2 and height 3 need exactly 24 bytes; 23 or 25 are refused before any budget is
         // taken.
         if (rgba.size() != expected) return Error{rgba_size_message(width, height, rgba.size())};
         auto pixels = budget->take(width, height);
         if (!pixels) return pixels.error();
         // rgba is a const reference, so the bytes are copied into the image.
         platform::RgbaImage made{static_cast<int>(width), static_cast<int>(height), rgba};
         return added(*call.resources,
                      std::make_unique<ImageResource>(std::move(made), std::move(*pixels)));
       },
       Needs::kNewResource},
      {"image_size", "image", "size", {image}, "The image's width and height in pixels.",
       [](const Call& call) -> CommandResult {
         const auto& made = call.args.resource<ImageResource>("rid").image();
         return json{{"width", made.width}, {"height", made.height}};
       },
       Needs::kResources},
      rgba,
  };
}

}  // namespace orivane::page_api
