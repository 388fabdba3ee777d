// The page's resources and images, through the dispatcher as the page calls them, with the
// system's own image decoder (GdkPixbuf on Linux, WIC under Wine).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/app_description.h"
#include "page_api/dispatcher.h"
#include "page_api/messages.h"
#include "page_api/images.h"
#include "support/page_window.h"
#include "platform/base64.h"
#include "support/image_fixtures.h"

namespace orivane::page_api {
namespace {

using app::AppDescription;
using app::load_app_description;

using nlohmann::json;

// Loaded once per test program and kept in a function-local static, so every fixture's dispatcher
// gets the same command table without reading the description again.
const AppDescription& compiled() {
  static const AppDescription description = *load_app_description();
  return description;
}

// A 2x2 PNG and the same pixels in an ICO (a 32-bit bitmap entry): red, half-transparent green,
// blue, and a fully transparent dark pixel.
const std::string kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x17\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x08\x1b\x18\x80\xf4\x7f\x2e\x11\x39\x06\x00\x3b\x7c\x05\xb8\x43\xcc\xa5\x25\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 80);
const std::string kIco("\x00\x00\x01\x00\x01\x00\x02\x02\x00\x00\x01\x00\x20\x00\x40\x00\x00\x00\x16\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\x00\xff\x1e\x14\x0a\x00\x00\x00\xff\xff\x00\xff\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00", 86);
const std::string kPixels("\xff\x00\x00\xff\x00\xff\x00\x80\x00\x00\xff\xff\x0a\x14\x1e\x00", 16);

class PageObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs after all members are built, so the dispatcher, window, resources and events it wires
    // together already exist.
    testing::register_test_page_api(dispatcher_, window_, &resources_, &events_);
  }

  // The test expects the callback to have run by the time dispatch returns; if it has not, the
  // check fails and an Error "no answer" comes back, so later checks fail instead of crashing.
  CommandResult call(std::string_view name, const json& args) {
    std::optional<CommandResult> answer;
    dispatcher_.dispatch(name, args, [&](CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(answer) << name;
    return answer.value_or(Error{"no answer"});
  }
  // Returns 0 after a recorded failure, so a test can go on and report more.
  std::uint64_t image_from_rgba(const std::string& rgba, int width, int height) {
    auto id = call("image_from_rgba",
                   {{"rgba", platform::encode_base64(rgba)}, {"width", width}, {"height", height}});
    EXPECT_TRUE(id) << (id ? "" : id.error().message);
    return id ? id->get<std::uint64_t>() : 0;
  }

  WorkerPool workers_{1};
  Dispatcher dispatcher_{compiled().commands, workers_};
  PageResources resources_;
  // This suite does not look at delivered scripts, so they are dropped.
  PageEvents events_{[](std::string) {}};
  testing::TestPageWindow window_;
};

// Both formats must decode to the same 16 bytes as kPixels, so a decoder that premultiplied alpha
// would change the half-transparent and fully transparent pixels and fail.
TEST_F(PageObjects, DecodedImagesGiveTheirSizeAndStraightRgba) {
  struct Case {
    const char* name;
    const std::string* bytes;
  };
  for (const Case& image : {Case{"png", &kPng}, Case{"ico", &kIco}}) {
    auto id = call("image_from_bytes", {{"bytes", platform::encode_base64(*image.bytes)}});
    ASSERT_TRUE(id) << image.name << ": " << id.error().message;
    EXPECT_EQ(*call("image_size", {{"rid", *id}}), (json{{"width", 2}, {"height", 2}}))
        << image.name;
    auto rgba = call("image_rgba", {{"rid", *id}});
    ASSERT_TRUE(rgba) << image.name;
    // The comparison is byte for byte, in row order and RGBA order, against the same pixels for
    // both formats.
    EXPECT_EQ(platform::decode_base64(rgba->get<std::string>()), kPixels) << image.name;
  }
}

TEST_F(PageObjects, RawRgbaComesBackAsGiven) {
  // Any shape whose width times height times 4 is 16 bytes fits: here 1x4, which is 1*4*4 = 16.
  const std::uint64_t id = image_from_rgba(kPixels, 1, 4);
  EXPECT_EQ(*call("image_size", {{"rid", id}}), (json{{"width", 1}, {"height", 4}}));
  EXPECT_EQ(platform::decode_base64(call("image_rgba", {{"rid", id}})->get<std::string>()),
            kPixels);
}

TEST_F(PageObjects, ImagesThatAreNoneOrTooLargeAreRefusedWithTheirReason) {
  // A PNG header that declares 5000x2 pixels is refused before anything is decoded.
  std::string huge = kPng;
  // By the PNG standard, bytes 16 to 19 are the IHDR width, big-endian; 0x00001388 is 5000, and
  // the height stays 2.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x13, huge[19] = static_cast<char>(0x88);
  struct Case {
    const char* command;
    json args;
    std::string refusal;
  };
  // The order of checks shows: for 4097x1 with empty rgba, the size bound wins over the length
  // mismatch, and for width 0 the bad argument wins; 2x1 needs 2*1*4 = 8 bytes, while kPixels has
  // 16.
  const Case cases[] = {
      {"image_from_bytes", {{"bytes", platform::encode_base64(huge)}},
       "image of 5000x2 pixels is larger than 4096x4096"},
      {"image_from_bytes", {{"bytes", platform::encode_base64("GIF89a not a png")}},
       "the bytes are not a PNG or ICO image"},
      {"image_from_bytes", {{"bytes", platform::encode_base64(kPng.substr(0, 45))}},
       "the image's data is cut short or damaged"},
      {"image_from_bytes", {{"bytes", platform::encode_base64(kIco.substr(0, 80))}},
       "the image's data is cut short or damaged"},
      {"image_from_bytes", {{"bytes", "not base64!"}},
       invalid_argument_message("image_from_bytes", "bytes")},
      {"image_from_rgba", {{"rgba", ""}, {"width", 4097}, {"height", 1}},
       "image of 4097x1 pixels is larger than 4096x4096"},
      {"image_from_rgba", {{"rgba", platform::encode_base64(kPixels)}, {"width", 2}, {"height", 1}},
       "image_from_rgba: 2x1 pixels take 8 bytes of RGBA, not 16"},
      {"image_from_rgba", {{"rgba", ""}, {"width", 0}, {"height", 1}},
       invalid_argument_message("image_from_rgba", "width")},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().message, c.refusal) << c.args.dump();
  }
  // No refused call may leave a resource behind.
  EXPECT_EQ(resources_.live_count(), 0u);
}

// Every command on a closed id gives the same refusal, with the id in its text.
TEST_F(PageObjects, ClosingTwiceRefusesTheSecondAndAClosedImageIsGone) {
  const std::uint64_t id = image_from_rgba(kPixels, 2, 2);
  EXPECT_TRUE(call("resource_close", {{"rid", id}}));
  for (const char* command : {"resource_close", "image_size", "image_rgba"}) {
    auto again = call(command, {{"rid", id}});
    ASSERT_FALSE(again) << command;
    EXPECT_EQ(again.error().message,
              "resource " + std::to_string(id) + " does not exist (it was closed, or never made)");
  }
  // Ids are not reused: the next image is another id.
  EXPECT_NE(image_from_rgba(kPixels, 2, 2), id);
}

TEST_F(PageObjects, APageHoldsAtMost1024AndLeavingFreesThemAll) {
  const std::string pixel("\x01\x02\x03\x04", 4);
  // Fills the page to exactly kMaxLive, 1024 images of one pixel.
  for (std::size_t made = 0; made < PageResources::kMaxLive; ++made) image_from_rgba(pixel, 1, 1);
  EXPECT_EQ(resources_.live_count(), 1024u);
  auto refused =
      call("image_from_rgba", {{"rgba", platform::encode_base64(pixel)}, {"width", 1}, {"height", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "a page holds at most 1024 resources at once; close one before making another");
  // Bytes are refused for the count too, with the message that too_many_resources_message builds
  // for 1024.
  refused = call("image_from_bytes", {{"bytes", platform::encode_base64(kPng)}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, too_many_resources_message(PageResources::kMaxLive));

  // Closing one makes room for one.
  EXPECT_TRUE(call("resource_close", {{"rid", 1}}));
  image_from_rgba(pixel, 1, 1);
  EXPECT_EQ(resources_.live_count(), 1024u);

  resources_.clear();  // what a navigation or the window's closing does
  EXPECT_EQ(resources_.live_count(), 0u);
  // Id 2 existed before the clear, so its refusal shows that clear removed live images.
  EXPECT_FALSE(call("image_size", {{"rid", 2}}));
}

// The budget is 33554432 pixels, 2*4096*4096, and each 4096x4096 image takes 16777216 of them.
TEST_F(PageObjects, APagesImagesHoldAtMostItsPixelBudget) {
  // Two images of the largest size fill the budget (each is about 13 KiB of PNG, 64 MiB decoded).
  const std::string large = testing::image_fixtures::black_png(4096, 4096);
  std::uint64_t first = 0;
  for (int made = 0; made < 2; ++made) {
    auto id = call("image_from_bytes", {{"bytes", platform::encode_base64(large)}});
    ASSERT_TRUE(id) << id.error().message;
    if (made == 0) first = id->get<std::uint64_t>();
  }
  // Then even one more pixel is refused, from bytes before anything is decoded, or as RGBA.
  const std::string pixel("\x01\x02\x03\x04", 4);
  const json one_pixel = {{"rgba", platform::encode_base64(pixel)}, {"width", 1}, {"height", 1}};
  auto refused = call("image_from_rgba", one_pixel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "an image of 1x1 pixels does not fit: a page's images hold at most 33554432 pixels "
            "at once, and 33554432 are held now; close images before making more");
  // The PNG is refused for its 2x2 size from its header alone; rfind at position 0 checks only
  // that the message starts with this text.
  refused = call("image_from_bytes", {{"bytes", platform::encode_base64(kPng)}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("an image of 2x2 pixels does not fit", 0), 0u);
  // Neither refusal added a resource.
  EXPECT_EQ(resources_.live_count(), 2u);

  // A closed image gives its pixels back.
  EXPECT_TRUE(call("resource_close", {{"rid", first}}));
  // Closing the first image frees 16777216 pixels, so a 1x1 RGBA image and the 2x2 PNG (4 pixels)
  // both fit.
  EXPECT_TRUE(call("image_from_rgba", one_pixel));
  EXPECT_TRUE(call("image_from_bytes", {{"bytes", platform::encode_base64(kPng)}}));
}

TEST(PixelBudget, SharesGoBackWhenTheyGoAndMoveWithTheirImage) {
  PixelBudget budget;
  {
    auto share = budget.take(4096, 4096);
    ASSERT_TRUE(share);
    // A share counts width times height, 4096*4096 = 16777216.
    EXPECT_EQ(budget.held(), 4096u * 4096u);
    // Moving a share keeps its pixels held once, not twice.
    PixelBudget::Share moved = std::move(*share);
    EXPECT_EQ(budget.held(), 4096u * 4096u);
    auto other = budget.take(10, 10);
    ASSERT_TRUE(other);
    // Held goes from 16777216 + 100 to 100: the overwritten share gives back its pixels, and the
    // share it came from gives nothing.
    moved = std::move(*other);  // the first share's pixels go back
    EXPECT_EQ(budget.held(), 100u);
  }
  // All three shares are gone; the two moved-from ones gave back nothing, or held would not be 0.
  EXPECT_EQ(budget.held(), 0u);
  // 8192*4096 is the whole budget, 33554432, and fits; 8192*4097 is 8192 pixels over and is
  // refused.
  EXPECT_TRUE(budget.take(8192, 4096));
  EXPECT_FALSE(budget.take(8192, 4097));
  // A product of 10^18 pixels is refused too.
  EXPECT_FALSE(budget.take(1'000'000'000, 1'000'000'000));
}

}  // namespace
}  // namespace orivane::page_api
