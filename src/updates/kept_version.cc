#include "updates/kept_version.h"

#include "updates/messages.h"
#include "updates/version.h"

namespace orivane::updates {
namespace {

// A version text is short; a marker longer than this is not one the installers wrote.
constexpr std::size_t kMaxMarkerBytes = 128;

}  // namespace

std::optional<std::string> kept_version_from_marker(std::string_view marker) {
  if (marker.size() > kMaxMarkerBytes) return std::nullopt;
  if (marker.ends_with("\n")) marker.remove_suffix(1);
  if (marker.ends_with("\r")) marker.remove_suffix(1);
  if (marker.empty() || marker.starts_with('v')) return std::nullopt;
  auto version = parse_version(marker);
  // Only the canonical text: it is shown to the user as it stands in the file.
  if (!version || version->text() != marker) return std::nullopt;
  return std::string(marker);
}

KeptVersionPolicy::KeptVersionPolicy(std::optional<std::string> kept) : kept_(std::move(kept)) {}

std::optional<std::string> KeptVersionPolicy::offer_after_failed_start() {
  std::lock_guard lock(mutex_);
  if (studio_shown_ || !kept_) return std::nullopt;
  offered_ = true;
  return kept_;
}

bool KeptVersionPolicy::remove_after_studio() {
  std::lock_guard lock(mutex_);
  if (studio_shown_) return false;
  studio_shown_ = true;
  offered_ = false;
  return kept_.has_value();
}

Result<std::string> KeptVersionPolicy::take_for_going_back() {
  std::lock_guard lock(mutex_);
  if (!offered_ || !kept_) return Error{std::string(kNothingToGoBackTo)};
  offered_ = false;
  std::string version = std::move(*kept_);
  kept_.reset();
  return version;
}

}  // namespace orivane::updates
