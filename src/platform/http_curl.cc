#include <curl/curl.h>

#include <algorithm>

#include <mutex>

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

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  std::optional<std::uint64_t> max_body_bytes;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->max_body_bytes && transfer->body.size() + bytes > *transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // makes curl abort with CURLE_WRITE_ERROR
  }
  if (transfer->body.empty()) {
    // One allocation of the announced size instead of a doubling string: a large installer is
    // then held once, not briefly twice while the string moves.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0)
      transfer->body.reserve(static_cast<size_t>(std::min(announced, kMaxReserveBytes)));
  }
  transfer->body.append(data, bytes);
  return bytes;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(std::string user_agent, std::optional<std::string> ca_bundle)
      : user_agent_(std::move(user_agent)), ca_bundle_(std::move(ca_bundle)) {}

  Result<HttpResponse> get(const std::string& url, const std::string& accept,
                           const HttpLimits& limits) override {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Error{"the HTTP client could not be created"};
    const std::string accept_header = "Accept: " + accept;
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, accept_header.c_str()));
    Transfer transfer;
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
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    if (ca_bundle_) {
      curl_blob blob{ca_bundle_->data(), ca_bundle_->size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode code = curl_easy_perform(handle);
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
      return Error{"the response is larger than " + std::to_string(*limits.max_body_bytes) +
                   " bytes"};
    if (code != CURLE_OK)
      return Error{error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(code)};
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(transfer.body)};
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
