// The two pieces of shared state of the update routines and the news the page is told. Each is a
// mutex around an optional value, held only to read, store or take the value; no code holds both.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "updates/manifest.h"

namespace orivane::updates {

// The version of the release whose download is under way.
class FoundUpdate {
 public:
  // All: Thread: any.
  void set(std::string version);
  void clear();
  std::optional<std::string> version() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> version_;
};

// A release whose installer has been downloaded and verified, kept whole in memory.
struct DownloadedUpdate {
  Release release;
  std::string installer;
};

class ReadyUpdate {
 public:
  // Replaces any held release; the old one is freed after the lock is released.
  // Thread: any.
  void put(DownloadedUpdate update);
  // Takes the release out, leaving the state empty. Thread: any.
  std::optional<DownloadedUpdate> take();
  // Thread: any.
  bool holds_release() const;
  std::optional<std::string> version() const;

 private:
  mutable std::mutex mutex_;
  std::optional<DownloadedUpdate> update_;
};

// The news of a release: {"ready":…,"version":…}, "ready" before "version".
nlohmann::json update_news(std::string_view version, bool ready);
// The detail of a "tlx-update" event: the news as compact JSON.
std::string update_news_json(std::string_view version, bool ready);
// The scripts evaluated in the window "main".
std::string announce_update_script(std::string_view version, bool ready);
inline constexpr std::string_view kAnnounceNoUpdateScript =
    "window.dispatchEvent(new CustomEvent('tlx-update',{detail:null}))";

// The progress of a download, the detail of a "tlx-update-progress" event:
// {"received":…,"total":…,"version":…}, "total" null when the server stated no length.
nlohmann::json download_progress(std::string_view version, std::uint64_t received,
                                 std::optional<std::uint64_t> total);
// The script that dispatches it as a window event in the window "main".
std::string announce_progress_script(const nlohmann::json& progress);

// The answer of the `update_ready` command: the news with "ready" true when a release is ready,
// else with "ready" false when one is downloading, else null. Locks `ready`, releases it, and only
// then locks `found`. Thread: any (the command runs on the main thread).
nlohmann::json update_ready(FoundUpdate& found, ReadyUpdate& ready);

}  // namespace orivane::updates
