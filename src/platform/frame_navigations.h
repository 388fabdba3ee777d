// What the frames inside a window's page have navigated to, so that a window host can tell a
// download that a frame's navigation turned into (DownloadStart::kSubFrameResponse) from the
// page's own, when its webview names no frame for a download (WebView2). Portable logic: the
// host feeds it the webview's events.
//
// The frames live only as long as the top-level document that holds them: a new one starts a new
// record. A page may make its frames navigate without end, so the record keeps at most
// kBudgetBytes. Past that it can no longer tell whose a download is: every download counts as a
// frame's (which the download policy refuses) until the next top-level document. Nothing a page
// does makes a frame's download pass as the page's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orivane::platform {

class FrameNavigations {
 public:
  // What the addresses of one document's frames may take, their bookkeeping included.
  static constexpr std::size_t kBudgetBytes = 1024 * 1024;
  // What one address costs beyond its bytes (its node in the set).
  static constexpr std::size_t kEntryBytes = 64;

  // A frame of the current document starts loading `url`. Thread: the host's.
  void remember(std::string_view url);
  // A new top-level document replaced the one whose frames were recorded. Thread: the host's.
  void new_document();
  // Whether a download of `url` counts as a frame's: a frame of the current document navigated to
  // it, or the record went past its budget. Thread: the host's.
  bool counts_as_frames(std::string_view url) const;
  // The record went past its budget in this document. Thread: the host's.
  bool over_budget() const { return over_budget_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::unordered_set<std::string> urls_;
  std::size_t bytes_ = 0;
  bool over_budget_ = false;
};

}  // namespace orivane::platform
