#include "page_api/pixel_budget.h"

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

std::string PixelBudget::over_budget_message(std::int64_t width, std::int64_t height,
                                             std::uint64_t held) {
  return "an image of " + std::to_string(width) + "x" + std::to_string(height) +
         " pixels does not fit: a page's images hold at most " + std::to_string(kMaxPixels) +
         " pixels at once, and " + std::to_string(held) +
         " are held now; close images before making more";
}

Result<PixelBudget::Share> PixelBudget::take(std::int64_t width, std::int64_t height) {
  const std::uint64_t pixels =
      width > 0 && height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)
                              : 0;
  if (pixels > kMaxPixels || *held_ > kMaxPixels - pixels)
    return Error{over_budget_message(width, height, *held_)};
  *held_ += pixels;
  return Share(held_, pixels);
}

}  // namespace orivane::page_api
