// HTTP GET over TLS for the self-updater (libcurl on Linux, WinHTTP on Windows). The shipped
// program trusts only the system's root certificates; a test build may add one CA so that a local
// test server can be reached.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One GET, following redirects over http and https only (https only with `https_only`). A
  // status outside 2xx is a response, not an error; errors are failures to exchange (connection,
  // TLS, time-out, size cap).
  // Thread: any (each call is independent).
  virtual Result<HttpResponse> get(const std::string& url, const std::string& accept,
                                   const HttpLimits& limits) = 0;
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
