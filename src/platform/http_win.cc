#include <windows.h>
// After windows.h:
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/os_error.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

// Redirects are followed here, one hop at a time, so that every hop's scheme is checked the same
// way (release files often live behind one); never more than this many.
constexpr int kMaxRedirects = 10;
// A body's stated length is trusted for reserving memory only up to this.
constexpr std::uint64_t kMaxReserveBytes = 512ULL * 1024 * 1024;

class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(InternetHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~InternetHandle() { reset(); }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) ::WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HINTERNET handle_ = nullptr;
};

// WinHTTP's own codes (12001 and up) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD code) {
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return system_error_text(code);
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string description = length > 0 ? utf8_from_wide(std::wstring_view(text, length)) : "";
  if (text) ::LocalFree(text);
  while (!description.empty() &&
         (description.back() == '\n' || description.back() == '\r' || description.back() == ' '))
    description.pop_back();
  if (description.empty()) {
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT:
        description = "The operation timed out";
        break;
      case ERROR_WINHTTP_SECURE_FAILURE:
        description = "The server's certificate is not trusted";
        break;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        description = "The connection to the server could not be made";
        break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        description = "The server name could not be resolved";
        break;
      default:
        description = "The HTTP request failed";
    }
  }
  return description + " (os error " + std::to_string(code) + ")";
}

Error last_error() { return Error{winhttp_error_text(::GetLastError())}; }

struct Url {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<Url> crack(const std::wstring& text) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts))
    return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return std::nullopt;
  Url url;
  url.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  url.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  url.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (url.path.empty()) url.path = L"/";
  return url;
}

// A Location value against the address it came from: absolute, scheme-relative, or a path.
std::wstring resolve(const std::wstring& base, const Url& base_parts,
                     const std::wstring& location) {
  if (location.find(L"://") != std::wstring::npos) return location;
  const std::wstring scheme = base_parts.https ? L"https:" : L"http:";
  if (location.starts_with(L"//")) return scheme + location;
  const std::wstring origin =
      scheme + L"//" + base_parts.host + L":" + std::to_wstring(base_parts.port);
  if (location.starts_with(L"/")) return origin + location;
  std::wstring folder = base_parts.path.substr(0, base_parts.path.find(L'?'));
  folder = folder.substr(0, folder.rfind(L'/') + 1);
  (void)base;
  return origin + folder + location;
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

struct CertificateDeleter {
  void operator()(const CERT_CONTEXT* certificate) const {
    ::CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateDeleter>;

// The first certificate of a PEM file; nothing when there is none.
Certificate load_pem_certificate(const Path& file) {
  auto text = read_file(file);
  if (!text) return nullptr;
  DWORD size = 0;
  if (!::CryptStringToBinaryA(text->c_str(), static_cast<DWORD>(text->size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return nullptr;
  std::string der(size, '\0');
  if (!::CryptStringToBinaryA(text->c_str(), static_cast<DWORD>(text->size()),
                              CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr))
    return nullptr;
  return Certificate(::CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size));
}

// Whether the server's chain, built with `extra_ca` at hand, ends at `extra_ca` and is sound
// apart from that root being unknown to the system; the name was checked by WinHTTP.
bool chain_ends_at(HINTERNET request, const CERT_CONTEXT* extra_ca) {
  const CERT_CONTEXT* server = nullptr;
  DWORD size = sizeof server;
  if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server)
    return false;
  Certificate owned_server(server);
  HCERTSTORE extra = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!extra) return false;
  ::CertAddCertificateContextToStore(extra, extra_ca, CERT_STORE_ADD_ALWAYS, nullptr);
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  const CERT_CHAIN_CONTEXT* chain = nullptr;
  const BOOL built =
      ::CertGetCertificateChain(nullptr, server, nullptr, extra, &parameters, 0, nullptr, &chain);
  bool trusted = false;
  if (built && chain && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    const DWORD tolerated = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                            CERT_TRUST_IS_OFFLINE_REVOCATION;
    trusted = (chain->TrustStatus.dwErrorStatus & ~tolerated) == 0 &&
              ::CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, extra_ca->pCertInfo);
  }
  if (chain) ::CertFreeCertificateChain(chain);
  ::CertCloseStore(extra, 0);
  return trusted;
}

// The whole request's deadline (HttpLimits::overall_deadline), redirects included; WinHTTP has
// time-outs per step only, so each step's is cut to what is left.
class Deadline {
 public:
  explicit Deadline(const HttpLimits& limits) {
    if (limits.overall_deadline) end_ = std::chrono::steady_clock::now() + *limits.overall_deadline;
  }
  bool passed() const { return end_ && std::chrono::steady_clock::now() >= *end_; }
  // `step_ms` or what is left of the whole, whichever is less; at least 1 ms.
  int bound(long long step_ms) const {
    long long ms = step_ms;
    if (end_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *end_ - std::chrono::steady_clock::now());
      ms = std::min<long long>(ms, left.count());
    }
    return static_cast<int>(std::clamp<long long>(ms, 1, INT_MAX));
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> end_;
};

// Gathers a body for get(), reserving its stated length (up to kMaxReserveBytes) at once.
class GatherSink final : public HttpBodySink {
 public:
  Result<void> begin(const HttpHead& head) override {
    if (head.content_length)
      body.reserve(static_cast<std::size_t>(std::min(*head.content_length, kMaxReserveBytes)));
    return {};
  }
  Result<void> write(std::string_view bytes) override {
    body.append(bytes);
    return {};
  }
  std::string body;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(const HttpOptions& options) {
    // An unreadable extra file adds nothing; the requests that needed it fail with the TLS
    // error, which names the problem.
    if (options.extra_ca_file) extra_ca_ = load_pem_certificate(*options.extra_ca_file);
    const std::wstring agent = wide_from_utf8(options.user_agent);
    // The system's proxy settings, as the browser uses them.
    session_ = InternetHandle(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_)
      session_ = InternetHandle(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }

  Result<HttpResponse> get(const std::string& url, const std::string& accept,
                           const HttpLimits& limits) override {
    GatherSink gathered;
    auto head = download(url, accept, std::nullopt, limits, gathered);
    if (!head) return head.error();
    return HttpResponse{head->status, std::move(gathered.body)};
  }

  Result<HttpHead> download(const std::string& url_text, const std::string& accept,
                            const std::optional<HttpRange>& range, const HttpLimits& limits,
                            HttpBodySink& sink) override {
    if (!session_) return last_error();
    std::wstring address = wide_from_utf8(url_text);
    std::wstring headers = L"Accept: " + wide_from_utf8(accept) + L"\r\n";
    if (range)
      headers += L"Range: bytes=" + std::to_wstring(range->start) + L"-\r\nIf-Range: " +
                 wide_from_utf8(range->if_range) + L"\r\n";
    const Deadline deadline(limits);
    for (int hop = 0;; ++hop) {
      const auto url = crack(address);
      if (!url) return Error{"unsupported address: " + utf8_from_wide(address)};
      if (limits.https_only && !url->https)
        return Error{"plain http is refused for " + utf8_from_wide(address)};
      InternetHandle connection(::WinHttpConnect(session_.get(), url->host.c_str(), url->port, 0));
      if (!connection) return last_error();
      InternetHandle request(::WinHttpOpenRequest(
          connection.get(), L"GET", url->path.c_str(), nullptr, WINHTTP_NO_REFERER,
          WINHTTP_DEFAULT_ACCEPT_TYPES, url->https ? WINHTTP_FLAG_SECURE : 0));
      if (!request) return last_error();
      // Name resolution and the connection get the connect time-out; every send and every read
      // the stall time-out, so that a server that goes quiet for that long ends the request.
      if (deadline.passed()) return Error{winhttp_error_text(ERROR_WINHTTP_TIMEOUT)};
      const int connect_ms = deadline.bound(limits.connect_timeout_seconds * 1000);
      const int stall_ms = deadline.bound(limits.stall_timeout_seconds * 1000);
      if (!::WinHttpSetTimeouts(request.get(), connect_ms, connect_ms, stall_ms, stall_ms))
        return last_error();
      DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
      ::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
      const auto exchange = [&] {
        return ::WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
               ::WinHttpReceiveResponse(request.get(), nullptr);
      };
      if (!exchange()) {
        // Windows reports an unknown root as a failed certificate check; Wine as a failed
        // secure channel.
        const DWORD error = ::GetLastError();
        if ((error != ERROR_WINHTTP_SECURE_FAILURE &&
             error != ERROR_WINHTTP_SECURE_CHANNEL_ERROR) ||
            !extra_ca_ || !url->https)
          return Error{winhttp_error_text(error)};
        // The system's roots do not know the server's CA: once more without that one check,
        // then the chain must end at the extra CA before anything of the answer is used.
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags,
                                sizeof flags) ||
            !exchange())
          return last_error();
        if (!chain_ends_at(request.get(), extra_ca_.get()))
          return Error{winhttp_error_text(ERROR_WINHTTP_SECURE_FAILURE)};
      }

      DWORD status = 0;
      DWORD size = sizeof status;
      if (!::WinHttpQueryHeaders(
              request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
              WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return last_error();
      const bool redirect =
          status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      if (redirect) {
        if (auto location = query_text(request.get(), WINHTTP_QUERY_LOCATION)) {
          if (hop >= kMaxRedirects) return Error{"too many redirects"};
          address = resolve(address, *url, *location);
          continue;
        }
      }
      HttpHead head;
      head.status = static_cast<int>(status);
      const auto text_of = [&](DWORD what) {
        const auto value = query_text(request.get(), what);
        return value ? utf8_from_wide(*value) : std::string();
      };
      // Read as text: Wine answers WINHTTP_QUERY_FLAG_NUMBER64 with nothing.
      head.content_length = parse_ascii_decimal(text_of(WINHTTP_QUERY_CONTENT_LENGTH));
      head.content_range = text_of(WINHTTP_QUERY_CONTENT_RANGE);
      head.etag = text_of(WINHTTP_QUERY_ETAG);
      head.last_modified = text_of(WINHTTP_QUERY_LAST_MODIFIED);
      if (limits.max_body_bytes && head.content_length &&
          *head.content_length > *limits.max_body_bytes)
        return too_large(limits);
      if (auto begun = sink.begin(head); !begun) return begun.error();
      if (auto read = read_body(request.get(), head, limits, deadline, sink); !read)
        return read.error();
      return head;
    }
  }

 private:
  static Error too_large(const HttpLimits& limits) {
    return Error{"the response is larger than " + std::to_string(*limits.max_body_bytes) +
                 " bytes"};
  }

  static Result<void> read_body(HINTERNET request, const HttpHead& head, const HttpLimits& limits,
                                const Deadline& deadline, HttpBodySink& sink) {
    std::uint64_t received = 0;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      // Each wait for more of the body ends by the stall time-out or the overall deadline,
      // whichever comes first.
      if (deadline.passed()) return Error{winhttp_error_text(ERROR_WINHTTP_TIMEOUT)};
      DWORD wait_ms = static_cast<DWORD>(deadline.bound(limits.stall_timeout_seconds * 1000));
      ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof wait_ms);
      if (!::WinHttpReadData(request, buffer, sizeof buffer, &got)) return last_error();
      if (got == 0) {
        // A connection that closes early may end the body without an error from WinHTTP.
        if (head.content_length && received < *head.content_length)
          return Error{"the connection closed after " + std::to_string(received) + " of " +
                       std::to_string(*head.content_length) + " bytes"};
        return {};
      }
      if (limits.max_body_bytes && received + got > *limits.max_body_bytes)
        return too_large(limits);
      if (auto written = sink.write(std::string_view(buffer, got)); !written)
        return written.error();
      received += got;
    }
  }

  InternetHandle session_;
  Certificate extra_ca_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(const HttpOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}

}  // namespace orivane::platform
