// The installer's download, kept while it comes: what has arrived is written to the application
// data folder with where it came from, so that a run cut off (network gone, program closed) leaves
// it there and the next run of the same release asks only for the rest. What is kept is never
// trusted beyond what the server confirms, and the caller verifies the whole file as always.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::updates {

// The kept bytes and their record, side by side in the application data folder: one pair at most.
inline constexpr std::string_view kPartialFileName = "update.partial";
inline constexpr std::string_view kPartialRecordName = "update.partial.json";

// Where the kept bytes came from, written beside them as a small JSON object.
struct PartialRecord {
  std::string version;
  std::string url;
  // What If-Range sends back: the answer's strong ETag, else its Last-Modified date.
  std::string validator;
  // The whole file's stated length; the kept bytes never exceed it.
  std::uint64_t length = 0;

  bool operator==(const PartialRecord&) const = default;
};

std::string partial_record_json(const PartialRecord& record);
// Nothing unless the text is an object with the four members, texts and a number, the version, URL
// and validator not empty and the length above zero.
std::optional<PartialRecord> parse_partial_record(std::string_view text);

// A Content-Range value of a known length: "bytes FIRST-LAST/LENGTH".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t length = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// The validator an answer offers for a later If-Range: its ETag when strong (a weak one never
// matches a range request), else its Last-Modified date; empty when it has neither.
std::string range_validator(const platform::HttpHead& head);

// What the answer to a request for the rest means, `have` bytes of `record`'s file being kept.
enum class RestAnswer {
  kRest,       // 206 with exactly the missing bytes of the same file: append them
  kWhole,      // another 2xx: the whole file (ranges ignored, or the file changed)
  kStartOver,  // a range that does not fit, another validator or length, 416: ask for the whole
  kFailed,     // a status outside 2xx
};
RestAnswer judge_rest_answer(const platform::HttpHead& head, const PartialRecord& record,
                             std::uint64_t have);

// How far a download has come. `total` is the stated length, unknown when the server gives none.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// At most a few progress events a second.
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// Tells when a progress event is due: the first at once, then at most one per interval.
class ProgressPacer {
 public:
  explicit ProgressPacer(std::chrono::milliseconds interval) : interval_(interval) {}
  bool due(std::chrono::steady_clock::time_point now) {
    if (last_ && now - *last_ < interval_) return false;
    last_ = now;
    return true;
  }

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

struct DownloadOptions {
  // The folder that keeps the download between runs (the application data folder); none keeps
  // nothing on disk.
  std::optional<platform::Path> folder;
  // Paced while the body comes, then once at the end with all of it. May be empty.
  std::function<void(const DownloadProgress&)> on_progress;
  std::chrono::milliseconds progress_interval = kProgressInterval;
};

// The test a downloaded file must pass before it is answered (the signature and signed version).
using InstallerCheck = std::function<Result<void>(std::string_view installer)>;

// Downloads the installer of `version` at `url` (a 2xx answer, whole or as the rest of what is
// kept), keeping it in `options.folder` as it comes, and answers it once `check` has passed over
// the whole file. A resumed file that fails `check` is dropped and downloaded once more from the
// start. A failed exchange leaves the kept bytes and their record for the next run; a changed
// release (another version or URL) drops them first; a file that passed or failed `check` is not
// kept. Only one download at a time keeps its bytes on disk; another one running at the same time
// holds them in memory only. Thread: any.
Result<std::string> download_installer(platform::HttpClient& http, const std::string& url,
                                       std::string_view version, const platform::HttpLimits& limits,
                                       const DownloadOptions& options, const InstallerCheck& check);

}  // namespace orivane::updates
