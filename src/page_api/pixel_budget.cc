/*
 * Keeps the page's held pixels in one shared counter: take() checks a request against kMaxPixels
 * and adds it, and each Share subtracts its own count when destroyed or overwritten.
 */
#include "page_api/pixel_budget.h"

#include "page_api/messages.h"

namespace orivane::page_api {

PixelBudget::Share& PixelBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    if (held_) *held_ -= pixels_;
    held_ = std::move(other.held_);
    pixels_ = other.pixels_;
    other.pixels_ = 0;
  }
  return *this;
}

PixelBudget::Share::~Share() {
  if (held_) *held_ -= pixels_;
}

Result<PixelBudget::Share> PixelBudget::take(std::int64_t width, std::int64_t height) {
  const std::uint64_t pixels =
      width > 0 && height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)
                              : 0;
  // Testing pixels first keeps the subtraction from wrapping; with 30 Mi held, 2048x2048 (4 Mi) is
  // refused, as 30 Mi exceeds 28 Mi.
  if (pixels > kMaxPixels || *held_ > kMaxPixels - pixels)
    return Error{image_over_budget_message(width, height, kMaxPixels, *held_)};
  *held_ += pixels;
  return Share(held_, pixels);
}

}  // namespace orivane::page_api
