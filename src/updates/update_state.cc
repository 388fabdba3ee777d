/*
 * Keeps the two pieces of shared update state and builds the JSON and scripts that tell the page
 * about a release. FoundUpdate holds the version being downloaded, and ReadyUpdate holds a
 * verified installer until someone takes it. update_ready reads `ready` before `found`. Both
 * announce functions wrap compact JSON from update_news or download_progress in a window
 * CustomEvent.
 */
#include "updates/update_state.h"

#include <nlohmann/json.hpp>

namespace orivane::updates {

void FoundUpdate::set(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

void FoundUpdate::clear() {
  std::lock_guard lock(mutex_);
  version_.reset();
}

std::optional<std::string> FoundUpdate::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void ReadyUpdate::put(DownloadedUpdate update) {
  // The optional is built before locking, so moving a possibly large installer string also happens
  // outside the critical section.
  std::optional<DownloadedUpdate> previous(std::move(update));
  {
    std::lock_guard lock(mutex_);
    update_.swap(previous);
  }
  // `previous` (possibly a whole installer) is freed here, outside the lock.
}

std::optional<DownloadedUpdate> ReadyUpdate::take() {
  std::lock_guard lock(mutex_);
  // std::exchange hands back the held value and leaves nullopt, so a second take returns nothing
  // and holds_release turns false.
  return std::exchange(update_, std::nullopt);
}

bool ReadyUpdate::holds_release() const {
  std::lock_guard lock(mutex_);
  return update_.has_value();
}

std::optional<std::string> ReadyUpdate::version() const {
  std::lock_guard lock(mutex_);
  if (!update_) return std::nullopt;
  return update_->release.version;
}

nlohmann::json update_news(std::string_view version, bool ready) {
  // nlohmann's object keeps members sorted by name, so "ready" comes before "version".
  return {{"ready", ready}, {"version", std::string(version)}};
}

std::string update_news_json(std::string_view version, bool ready) {
  // dump() without an indent writes no spaces. Ill-formed UTF-8 becomes U+FFFD rather than an
  // exception.
  return update_news(version, ready).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string announce_update_script(std::string_view version, bool ready) {
  return "window.dispatchEvent(new CustomEvent('tlx-update',{detail:" +
         update_news_json(version, ready) + "}))";
}

nlohmann::json download_progress(std::string_view version, std::uint64_t received,
                                 std::optional<std::uint64_t> total) {
  // "total" starts as null so the member is always present. With total 1000 the result is
  // {"received":250,"total":1000,"version":"1.2.0"}; without it, "total" stays null.
  nlohmann::json progress = {{"received", received}, {"total", nullptr},
                             {"version", std::string(version)}};
  if (total) progress["total"] = *total;
  return progress;
}

std::string announce_progress_script(const nlohmann::json& progress) {
  return "window.dispatchEvent(new CustomEvent('tlx-update-progress',{detail:" +
         progress.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}))";
}

nlohmann::json update_ready(FoundUpdate& found, ReadyUpdate& ready) {
  // A ready release wins over one still downloading. Each call takes its own lock, so the two
  // reads are not one snapshot.
  if (std::optional<std::string> version = ready.version()) return update_news(*version, true);
  if (std::optional<std::string> version = found.version()) return update_news(*version, false);
  // nullptr becomes JSON null, the same detail that kAnnounceNoUpdateScript sends.
  return nullptr;
}

}  // namespace orivane::updates
