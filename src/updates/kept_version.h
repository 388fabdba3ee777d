// The version an update replaced. The installers keep its files, marked as theirs, until the new
// version has shown its studio once: a new version whose start fails before the studio can then
// go back to it, and once the studio has been shown it is removed. Nothing is downloaded for it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace orivane::updates {

// The version text in a kept version's marker file: one semantic version, a line ending after it
// allowed. Anything else (an empty or longer file, a second line, a text that is no version)
// gives nothing, and such a folder is neither offered nor removed. Thread: any.
std::optional<std::string> kept_version_from_marker(std::string_view marker);

// What becomes of the kept version in one run of the program. It is offered only after a start
// that failed before the studio was shown, it is removed only once the studio has been shown, and
// never both in one run; the page's request to go back is honoured only after the offer.
// Thread: any (the start-up thread decides, the main thread takes the request).
class KeptVersionPolicy {
 public:
  // `kept`: the version text of the kept version, when there is one.
  explicit KeptVersionPolicy(std::optional<std::string> kept);

  // The start failed before the studio was shown: the version to offer going back to.
  std::optional<std::string> offer_after_failed_start();
  // The studio has been shown: true once, when a kept version is there to be removed; from then
  // on nothing is offered.
  bool remove_after_studio();
  // The page asks to go back: the version offered, taken (a second request finds nothing), or
  // the message that there is nothing to go back to.
  Result<std::string> take_for_going_back();

 private:
  std::mutex mutex_;
  std::optional<std::string> kept_;
  bool offered_ = false;
  bool studio_shown_ = false;
};

}  // namespace orivane::updates
