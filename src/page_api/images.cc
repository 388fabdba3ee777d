#include "page_api/images.h"

#include <optional>

#include "page_api/messages.h"
#include "page_api/arguments.h"
#include "platform/base64.h"

namespace orivane::page_api {
namespace {

using nlohmann::json;

// Bytes the page sends as Base64 text.
std::optional<std::string> bytes_argument(const json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(name);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return platform::decode_base64(found->get_ref<const std::string&>());
}

CommandResult added(PageResources& resources, std::unique_ptr<PageResources::Resource> resource) {
  auto id = resources.add(std::move(resource));
  if (!id) return id.error();
  return json(*id);
}

using Handler = std::function<CommandResult(PageResources&, const json&)>;

}  // namespace

void register_page_objects(Dispatcher& dispatcher, PageResources* resources) {
  // The page's images' pixels, taken before an image is decoded and given back when it closes.
  auto budget = std::make_shared<PixelBudget>();
  auto handle = [&dispatcher, resources](const char* command, Handler handler) {
    dispatcher.set_handler_with_arguments(
        command, [resources, handler = std::move(handler)](const json& args) -> CommandResult {
          if (resources == nullptr) return Error{std::string(kNoWindowMessage)};
          return handler(*resources, args);
        });
  };

  handle("resource_close", [](PageResources& resources, const json& args) -> CommandResult {
    auto id = id_argument(args, "rid");
    if (!id) return Error{invalid_argument_message("resource_close", "rid")};
    auto closed = resources.close(*id);
    if (!closed) return closed.error();
    return json(nullptr);
  });

  // --- image ---
  handle("image_from_bytes", [budget](PageResources& resources, const json& args) -> CommandResult {
    auto bytes = bytes_argument(args, "bytes");
    if (!bytes) return Error{invalid_argument_message("image_from_bytes", "bytes")};
    // Refused before anything is decoded when the page already holds all it may.
    if (resources.live_count() >= PageResources::kMaxLive)
      return Error{PageResources::too_many_message()};
    auto checked = platform::image_to_decode(*bytes);
    if (!checked) return checked.error();
    auto pixels = budget->take(checked->width, checked->height);
    if (!pixels) return pixels.error();
    auto image = platform::decode_image(*checked);
    if (!image) return image.error();
    return added(resources,
                 std::make_unique<ImageResource>(std::move(*image), std::move(*pixels)));
  });
  handle("image_from_rgba", [budget](PageResources& resources, const json& args) -> CommandResult {
    auto width = integer_argument(args, "width");
    if (!width || *width <= 0) return Error{invalid_argument_message("image_from_rgba", "width")};
    auto height = integer_argument(args, "height");
    if (!height || *height <= 0)
      return Error{invalid_argument_message("image_from_rgba", "height")};
    if (*width > platform::kMaxImageSide || *height > platform::kMaxImageSide)
      return Error{platform::image_too_large_message(*width, *height)};
    auto rgba = bytes_argument(args, "rgba");
    if (!rgba) return Error{invalid_argument_message("image_from_rgba", "rgba")};
    const auto expected = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
    if (rgba->size() != expected)
      return Error{"image_from_rgba: " + std::to_string(*width) + "x" + std::to_string(*height) +
                   " pixels take " + std::to_string(expected) + " bytes of RGBA, not " +
                   std::to_string(rgba->size())};
    auto pixels = budget->take(*width, *height);
    if (!pixels) return pixels.error();
    platform::RgbaImage image{static_cast<int>(*width), static_cast<int>(*height),
                              std::move(*rgba)};
    return added(resources,
                 std::make_unique<ImageResource>(std::move(image), std::move(*pixels)));
  });
  set_resource_handler<ImageResource>(
      dispatcher, resources, "image_size", "image",
      [](ImageResource& image, const json&) -> CommandResult {
        return json{{"width", image.image().width}, {"height", image.image().height}};
      });
  set_resource_handler<ImageResource>(
      dispatcher, resources, "image_rgba", "image", [](ImageResource& image, const json&) -> CommandResult {
        return json(platform::encode_base64(image.image().rgba));
      });
}

}  // namespace orivane::page_api
