// HTTP GET over TLS for the self-updater (libcurl on Linux, WinHTTP on Windows). The shipped
// program trusts only the system's root certificates; a test build may add one CA so that a local
// test server can be reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace orivane::platform {

// Bounds of one request. Without them a server that accepts the connection and then goes quiet
// would hold the update run (and on the start-up thread the whole periodic loop) for ever.
struct HttpLimits {
  // Giving up on a server that does not complete the TCP and TLS handshake.
  long connect_timeout_seconds = 30;
  // The stall timeout: the transfer is aborted when not one byte arrives for this many seconds in
  // a row, whether it waits for the answer or for the rest of the body.
  long stall_timeout_seconds = 60;
  // The largest body accepted; a longer one fails the request.
  std::optional<std::uint64_t> max_body_bytes;
  // The whole request, redirects included, must end within this; a trickle that keeps the stall
  // timeout from ever firing still ends here.
  std::optional<std::chrono::milliseconds> overall_deadline;
  // Refuses plain http for the request and for every redirect: for answers that nothing else
  // vouches for (the update manifest is not signed, the installer is).
  bool https_only = false;
};

struct HttpResponse {
  // The message for a status outside 2xx names its standard reason phrase, the same whatever the
  // server sent (HTTP/2 sends none), so the server's own is not kept.
  int status = 0;
  std::string body;
};

// Asks for the body from `start` on ("Range: bytes=START-"), and only while the resource still has
// the validator `if_range` (an ETag or a Last-Modified date, sent as "If-Range"); a server that
// has another version, or that does not do ranges, answers with the whole body (200) instead.
struct HttpRange {
  std::uint64_t start = 0;
  std::string if_range;
};

// The head of the final answer (after redirects), as far as a download needs it. Texts are the
// header values as sent; empty when the header is absent.
struct HttpHead {
  int status = 0;
  std::optional<std::uint64_t> content_length;
  std::string content_range;
  std::string etag;
  std::string last_modified;
};

// Where a download's body goes as it arrives.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Once, before any of the body, whatever the status. A failure ends the transfer with it.
  virtual Result<void> begin(const HttpHead& head) = 0;
  // Each piece of the body, in order. A failure ends the transfer with it.
  virtual Result<void> write(std::string_view bytes) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One GET, following redirects over http and https only (https only with `https_only`). A
  // status outside 2xx is a response, not an error; errors are failures to exchange (connection,
  // TLS, time-out, size cap).
  // Thread: any (each call is independent).
  virtual Result<HttpResponse> get(const std::string& url, const std::string& accept,
                                   const HttpLimits& limits) = 0;

  // One GET, as get() does it, whose body goes to `sink` piece by piece as it arrives instead of
  // being gathered, optionally for the rest of a resource only (`range`). Answers the head that
  // `sink` was given; a transfer cut off before the stated length is an error.
  // The default, for stand-ins of the seam, runs get() without the range and hands over the body
  // whole. Thread: any.
  virtual Result<HttpHead> download(const std::string& url, const std::string& accept,
                                    const std::optional<HttpRange>& range,
                                    const HttpLimits& limits, HttpBodySink& sink) {
    (void)range;
    auto response = get(url, accept, limits);
    if (!response) return response.error();
    HttpHead head{.status = response->status,
                  .content_length = response->body.size(),
                  .content_range = {},
                  .etag = {},
                  .last_modified = {}};
    if (auto begun = sink.begin(head); !begun) return begun.error();
    if (!response->body.empty())
      if (auto written = sink.write(response->body); !written) return written.error();
    return head;
  }
};

struct HttpOptions {
  std::string user_agent;
  // A CA certificate file (PEM) trusted in addition to the system's roots: a server whose chain
  // ends at it is accepted like one whose chain ends at a system root (libcurl: appended to the
  // CA bundle; WinHTTP: the chain is checked against it when the system's roots do not know it).
  // The shipped program passes none.
  std::optional<Path> extra_ca_file;
};

// Thread: any.
std::unique_ptr<HttpClient> make_http_client(const HttpOptions& options);

}  // namespace orivane::platform
