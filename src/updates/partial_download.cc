#include "updates/partial_download.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/append_file.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "updates/messages.h"

namespace orivane::updates {
namespace {

// A stated length is trusted for reserving memory only up to this when the request has no cap.
constexpr std::uint64_t kReserveCapWithoutLimit = 512ULL * 1024 * 1024;
// A record is a few hundred bytes; anything much larger is not one of ours.
constexpr std::uint64_t kRecordMaxBytes = 64 * 1024;

platform::Path partial_path(const platform::Path& folder) {
  return folder / std::string(kPartialFileName);
}
platform::Path record_path(const platform::Path& folder) {
  return folder / std::string(kPartialRecordName);
}

void forget_partial_download(const platform::Path& folder) {
  // The record first: kept bytes without a record are never used, and are removed next time.
  (void)platform::remove_file(record_path(folder));
  (void)platform::remove_file(partial_path(folder));
}

// The kept bytes of `version` from `url`, with their record, when they may be resumed; anything
// else that is kept is removed. The bytes are read up to the recorded length only: a longer file
// is not ours to trust.
std::optional<std::pair<PartialRecord, std::string>> take_kept(const platform::Path& folder,
                                                               std::string_view version,
                                                               const std::string& url,
                                                               const platform::HttpLimits& limits) {
  std::optional<PartialRecord> record;
  if (auto text = platform::read_regular_file(record_path(folder), kRecordMaxBytes))
    record = parse_partial_record(*text);
  // A record past the body cap would make the rest larger than any answer may be.
  const bool within_cap =
      record && (!limits.max_body_bytes || record->length <= *limits.max_body_bytes);
  if (within_cap && record->version == version && record->url == url) {
    auto bytes = platform::read_regular_file(partial_path(folder), record->length);
    if (bytes && !bytes->empty() && bytes->size() < record->length)
      return std::pair{std::move(*record), std::move(*bytes)};
  }
  if (record || platform::regular_file_exists(partial_path(folder)))
    forget_partial_download(folder);
  return std::nullopt;
}

// One process-wide right to keep a download on disk: two update runs may download at the same
// time, and only one of them may write the kept file.
std::atomic_flag disk_claimed = ATOMIC_FLAG_INIT;

class DiskClaim {
 public:
  DiskClaim() : held_(!disk_claimed.test_and_set()) {}
  ~DiskClaim() {
    if (held_) disk_claimed.clear();
  }
  DiskClaim(const DiskClaim&) = delete;
  DiskClaim& operator=(const DiskClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// Takes the body in: into memory, and into the kept file while that works.
class KeepingSink final : public platform::HttpBodySink {
 public:
  KeepingSink(const std::optional<platform::Path>& folder, std::string_view version,
              const std::string& url, std::optional<std::pair<PartialRecord, std::string>> kept,
              const platform::HttpLimits& limits, const DownloadOptions& options)
      : folder_(folder),
        version_(version),
        url_(url),
        options_(options),
        pacer_(options.progress_interval),
        reserve_cap_(limits.max_body_bytes.value_or(kReserveCapWithoutLimit)) {
    if (kept) {
      record_ = std::move(kept->first);
      held_ = std::move(kept->second);
    }
  }

  // The request to make: for the rest when bytes are kept.
  std::optional<platform::HttpRange> range() const {
    if (held_.empty()) return std::nullopt;
    return platform::HttpRange{held_.size(), record_->validator};
  }

  Result<void> begin(const platform::HttpHead& head) override {
    const RestAnswer answer = range() ? judge_rest_answer(head, *record_, held_.size())
                              : head.status == 206 || head.status < 200 || head.status > 299
                                  ? RestAnswer::kFailed
                                  : RestAnswer::kWhole;
    switch (answer) {
      case RestAnswer::kRest:
        total_ = record_->length;
        resumed_ = true;
        reserve();
        if (folder_) {
          if (auto file = platform::AppendFile::open(partial_path(*folder_)))
            file_ = std::move(*file);
          else
            stop_keeping();
        }
        return {};
      case RestAnswer::kWhole:
        held_.clear();
        total_ = head.content_length;
        reserve();
        start_keeping(head);
        return {};
      case RestAnswer::kStartOver:
        start_over_ = true;
        return Error{"the server's answer does not continue the kept download"};
      case RestAnswer::kFailed:
        break;
    }
    return Error{download_failed_message(head.status)};
  }

  Result<void> write(std::string_view bytes) override {
    if (total_ && held_.size() + bytes.size() > *total_) {
      overlong_ = true;
      return Error{std::string(kDownloadLongerThanStated)};
    }
    held_.append(bytes);
    if (file_ && !file_.write(bytes)) stop_keeping();
    if (options_.on_progress && pacer_.due(std::chrono::steady_clock::now())) report();
    return {};
  }

  // The end of a transfer that the client saw as complete.
  Result<void> finish() {
    if (total_ && held_.size() != *total_)
      return Error{download_cut_short_message(held_.size(), *total_)};
    if (options_.on_progress && reported_ != held_.size()) report();
    return {};
  }

  bool start_over() const { return start_over_; }
  bool overlong() const { return overlong_; }
  bool resumed() const { return resumed_; }
  std::string take() { return std::move(held_); }

 private:
  // One allocation of the stated length (within the body cap) instead of a doubling string: the
  // installer is then held once, not briefly twice while the string moves.
  void reserve() {
    if (total_) held_.reserve(static_cast<size_t>(std::min(*total_, reserve_cap_)));
  }

  void report() {
    reported_ = held_.size();
    options_.on_progress(DownloadProgress{held_.size(), total_});
  }

  // A whole file begins: whatever was kept goes, and this one is kept when a later run could ask
  // for its rest (a validator and a length).
  void start_keeping(const platform::HttpHead& head) {
    if (!folder_) return;
    forget_partial_download(*folder_);
    file_ = platform::AppendFile();
    const std::string validator = range_validator(head);
    if (validator.empty() || !total_ || *total_ == 0) return;
    if (!platform::write_file(partial_path(*folder_), "")) return;
    auto file = platform::AppendFile::open(partial_path(*folder_));
    const PartialRecord record{std::string(version_), url_, validator, *total_};
    if (!file ||
        !platform::write_file_atomically(record_path(*folder_), partial_record_json(record))) {
      stop_keeping();
      return;
    }
    file_ = std::move(*file);
  }

  // The disk failed us: the download goes on in memory, and nothing half-written stays behind.
  void stop_keeping() {
    file_ = platform::AppendFile();
    if (folder_) forget_partial_download(*folder_);
  }

  const std::optional<platform::Path>& folder_;
  std::string_view version_;
  const std::string& url_;
  const DownloadOptions& options_;
  ProgressPacer pacer_;
  std::uint64_t reserve_cap_;
  std::optional<PartialRecord> record_;
  std::string held_;
  std::optional<std::uint64_t> total_;
  platform::AppendFile file_;
  std::optional<std::uint64_t> reported_;
  bool start_over_ = false;
  bool overlong_ = false;
  bool resumed_ = false;
};

struct Fetched {
  std::string bytes;
  bool resumed = false;
};

Result<Fetched> fetch(platform::HttpClient& http, const std::string& url, std::string_view version,
                      const platform::HttpLimits& limits, const DownloadOptions& options,
                      const std::optional<platform::Path>& folder, bool may_resume) {
  std::optional<std::pair<PartialRecord, std::string>> kept;
  if (folder) {
    if (may_resume)
      kept = take_kept(*folder, version, url, limits);
    else
      forget_partial_download(*folder);
  }
  KeepingSink sink(folder, version, url, std::move(kept), limits, options);
  auto head = http.download(url, "application/octet-stream", sink.range(), limits, sink);
  if (!head) {
    // The server does not continue what is kept: once more for the whole file.
    if (sink.start_over()) {
      if (folder) forget_partial_download(*folder);
      return fetch(http, url, version, limits, options, folder, false);
    }
    // A body past its stated length is not kept for a later run; a cut-off one is.
    if (sink.overlong() && folder) forget_partial_download(*folder);
    return head.error();
  }
  if (auto finished = sink.finish(); !finished) return finished.error();
  return Fetched{sink.take(), sink.resumed()};
}

}  // namespace

std::string partial_record_json(const PartialRecord& record) {
  const nlohmann::json object = {{"version", record.version},
                                 {"url", record.url},
                                 {"validator", record.validator},
                                 {"length", record.length}};
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<PartialRecord> parse_partial_record(std::string_view text) {
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto text_member = [&](const char* name) -> std::optional<std::string> {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    std::string value = found->get<std::string>();
    if (value.empty()) return std::nullopt;
    return value;
  };
  const auto version = text_member("version");
  const auto url = text_member("url");
  const auto validator = text_member("validator");
  const auto length = object.find("length");
  if (!version || !url || !validator || length == object.end() || !length->is_number_unsigned() ||
      length->get<std::uint64_t>() == 0)
    return std::nullopt;
  return PartialRecord{*version, *url, *validator, length->get<std::uint64_t>()};
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (value.size() < 6 || !platform::equals_ignoring_ascii_case(value.substr(0, 6), "bytes "))
    return std::nullopt;
  value.remove_prefix(6);
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  const auto first = platform::parse_ascii_decimal(value.substr(0, dash));
  const auto last = platform::parse_ascii_decimal(value.substr(dash + 1, slash - dash - 1));
  const auto length = platform::parse_ascii_decimal(value.substr(slash + 1));
  if (!first || !last || !length || *first > *last || *last >= *length) return std::nullopt;
  return ContentRange{*first, *last, *length};
}

std::string range_validator(const platform::HttpHead& head) {
  if (head.etag.starts_with('"') && head.etag.size() >= 2 && head.etag.ends_with('"'))
    return head.etag;
  return head.last_modified;
}

RestAnswer judge_rest_answer(const platform::HttpHead& head, const PartialRecord& record,
                             std::uint64_t have) {
  if (head.status == 206) {
    const auto range = parse_content_range(head.content_range);
    if (!range || range->first != have || range->length != record.length ||
        range->last + 1 != record.length)
      return RestAnswer::kStartOver;
    if (head.content_length && *head.content_length != record.length - have)
      return RestAnswer::kStartOver;
    // A 206 names its validator when the whole answer would; one that names another is of
    // another file.
    const std::string validator = range_validator(head);
    if (!validator.empty() && validator != record.validator) return RestAnswer::kStartOver;
    return RestAnswer::kRest;
  }
  if (head.status == 416) return RestAnswer::kStartOver;
  if (head.status >= 200 && head.status <= 299) return RestAnswer::kWhole;
  return RestAnswer::kFailed;
}

Result<std::string> download_installer(platform::HttpClient& http, const std::string& url,
                                       std::string_view version, const platform::HttpLimits& limits,
                                       const DownloadOptions& options,
                                       const InstallerCheck& check) {
  const DiskClaim claim;
  const std::optional<platform::Path> folder = claim.held() ? options.folder : std::nullopt;
  auto fetched = fetch(http, url, version, limits, options, folder, true);
  if (!fetched) return fetched.error();
  auto checked = check(fetched->bytes);
  if (!checked && fetched->resumed) {
    // The kept part or the rest was not the release: once more, all of it from the server.
    if (folder) forget_partial_download(*folder);
    fetched = fetch(http, url, version, limits, options, folder, false);
    if (!fetched) return fetched.error();
    checked = check(fetched->bytes);
  }
  // Verified or refused, the file is done with: nothing of it stays on disk.
  if (folder) forget_partial_download(*folder);
  if (!checked) return checked.error();
  return std::move(fetched->bytes);
}

}  // namespace orivane::updates
