// How many decoded pixels the images of one page may hold at once. An image's bytes say little
// about what it costs: a PNG of a few dozen bytes can declare 4096x4096 pixels, 64 MiB once
// decoded, so a page could otherwise make the shell hold gigabytes with a few small calls. Each
// image takes its pixels from the budget before it is decoded (or copied) and gives them back
// when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace orivane::page_api {

class PixelBudget {
 public:
  // 32 Mi pixels, 128 MiB of RGBA: two images of the largest size, or thousands of icons.
  static constexpr std::uint64_t kMaxPixels = 32ull * 1024 * 1024;

  // Pixels taken from the budget; they go back when this is destroyed. It may outlive the
  // budget. Thread: main, like the budget.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept = default;
    Share& operator=(Share&& other) noexcept;
    ~Share();

   private:
    friend class PixelBudget;
    Share(std::shared_ptr<std::uint64_t> held, std::uint64_t pixels)
        : held_(std::move(held)), pixels_(pixels) {}
    std::shared_ptr<std::uint64_t> held_;
    std::uint64_t pixels_ = 0;
  };

  // Takes width * height pixels; refused, with the text the page reads, when the page's images
  // would then hold more than kMaxPixels. Thread: main.
  Result<Share> take(std::int64_t width, std::int64_t height);
  // The pixels the page's images hold now. Thread: main.
  std::uint64_t held() const { return *held_; }

 private:
  std::shared_ptr<std::uint64_t> held_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace orivane::page_api
