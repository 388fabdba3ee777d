#include <curl/curl.h>

#include <algorithm>

#include <mutex>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/http.h"

namespace orivane::platform {
namespace {

// Redirects are followed (release files often live behind one) but never into another scheme
// such as file:// or into a loop.
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A body's stated length is trusted for reserving memory only up to this, so that a false
// Content-Length cannot make a request reserve without bound; past it the body grows as it comes.
constexpr curl_off_t kMaxReserveBytes = 512LL * 1024 * 1024;

// Gathers a body for get(), reserving its stated length at once: a large installer is then held
// once, not briefly twice while a doubling string moves.
class GatherSink final : public HttpBodySink {
 public:
  Result<void> begin(const HttpHead& head) override {
    if (head.content_length)
      body.reserve(static_cast<size_t>(
          std::min<std::uint64_t>(*head.content_length, kMaxReserveBytes)));
    return {};
  }
  Result<void> write(std::string_view bytes) override {
    body.append(bytes);
    return {};
  }
  std::string body;
};

// The values of the headers a download needs, of the last answer seen: each status line (a
// redirect's, then the final one's) starts them afresh.
struct SeenHeaders {
  std::string content_range;
  std::string etag;
  std::string last_modified;
};

struct Transfer {
  CURL* handle = nullptr;
  HttpBodySink* sink = nullptr;
  SeenHeaders headers;
  std::optional<HttpHead> head;  // once handed to the sink
  std::optional<Error> sink_error;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> max_body_bytes;
  bool too_large = false;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->headers = {};
    return line.size();
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = line.substr(0, colon);
  const std::string value(trimmed(line.substr(colon + 1)));
  if (equals_ignoring_ascii_case(name, "Content-Range")) transfer->headers.content_range = value;
  if (equals_ignoring_ascii_case(name, "ETag")) transfer->headers.etag = value;
  if (equals_ignoring_ascii_case(name, "Last-Modified")) transfer->headers.last_modified = value;
  return line.size();
}

// Hands the final answer's head to the sink, once.
bool begin_body(Transfer& transfer) {
  if (transfer.head) return true;
  HttpHead head;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<int>(status);
  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
          CURLE_OK &&
      announced >= 0)
    head.content_length = static_cast<std::uint64_t>(announced);
  head.content_range = transfer.headers.content_range;
  head.etag = transfer.headers.etag;
  head.last_modified = transfer.headers.last_modified;
  transfer.head = head;
  if (auto begun = transfer.sink->begin(head); !begun) {
    transfer.sink_error = begun.error();
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->max_body_bytes && transfer->received + bytes > *transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // makes curl abort with CURLE_WRITE_ERROR
  }
  if (!begin_body(*transfer)) return 0;
  if (auto written = transfer->sink->write(std::string_view(data, bytes)); !written) {
    transfer->sink_error = written.error();
    return 0;
  }
  transfer->received += bytes;
  return bytes;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::string user_agent, std::optional<std::string> ca_bundle)
      : user_agent_(std::move(user_agent)), ca_bundle_(std::move(ca_bundle)) {}

  Result<HttpResponse> get(const std::string& url, const std::string& accept,
                           const HttpLimits& limits) override {
    GatherSink gathered;
    auto head = download(url, accept, std::nullopt, limits, gathered);
    if (!head) return head.error();
    return HttpResponse{head->status, std::move(gathered.body)};
  }

  Result<HttpHead> download(const std::string& url, const std::string& accept,
                            const std::optional<HttpRange>& range, const HttpLimits& limits,
                            HttpBodySink& sink) override {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Error{"the HTTP client could not be created"};
    const std::string accept_header = "Accept: " + accept;
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, accept_header.c_str()));
    if (range) {
      const std::string range_header = "Range: bytes=" + std::to_string(range->start) + "-";
      const std::string if_range_header = "If-Range: " + range->if_range;
      curl_slist_append(headers.get(), range_header.c_str());
      curl_slist_append(headers.get(), if_range_header.c_str());
    }
    Transfer transfer;
    transfer.sink = &sink;
    transfer.max_body_bytes = limits.max_body_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    transfer.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // several threads may run requests
    const char* protocols = limits.https_only ? "https" : "http,https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
    // libcurl's form of a stall: fewer than one byte per second for the whole period.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_seconds);
    if (limits.overall_deadline)
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(limits.overall_deadline->count()));
    if (limits.max_body_bytes)
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(*limits.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    if (ca_bundle_) {
      curl_blob blob{ca_bundle_->data(), ca_bundle_->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode code = curl_easy_perform(handle);
    if (transfer.sink_error) return *transfer.sink_error;
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
      return Error{"the response is larger than " + std::to_string(*limits.max_body_bytes) +
                   " bytes"};
    if (code != CURLE_OK)
      return Error{error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code)};
    // An answer without a body reaches the sink here.
    if (!begin_body(transfer)) return *transfer.sink_error;
    return *transfer.head;
  }

 private:
  std::string user_agent_;
  std::optional<std::string> ca_bundle_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const HttpOptions& options) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::optional<std::string> ca_bundle;
  if (options.extra_ca_file) {
    // The extra CA is added to the system store, not put in its place: libcurl's own bundle is
    // read and the extra certificate appended, and the pair is handed over as one blob.
    std::string bundle;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo)
      if (auto system = read_file(info->cainfo)) bundle = std::move(*system) + "\n";
    // An unreadable extra file leaves the system store alone; the requests that needed it fail
    // with the TLS error, which names the problem.
    if (auto extra = read_file(*options.extra_ca_file)) bundle += *extra;
    ca_bundle = std::move(bundle);
  }
  return std::make_unique<CurlHttpClient>(options.user_agent, std::move(ca_bundle));
}

}  // namespace orivane::platform
