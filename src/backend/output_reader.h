// The backend's standard output: copied line by line into backend.log, watched for the readiness
// line whose port goes to the readiness wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/append_file.h"
#include "platform/process.h"

namespace orivane::backend {

// One read can take a quarter of what the backend's output pipe holds (1 MiB on both systems): a
// chatty backend then costs few reads and few log writes. With 8 KiB reads the system calls alone
// held the reader well below the speed of `cat` (see bench/backend_bench.cc).
inline constexpr std::size_t kOutputBufferSize = 256 * 1024;

// The longest output line kept whole. A backend that writes without ever ending its line would
// otherwise hold the reader's memory without bound; past this the part that fits is logged with
// kLineCutMark after it, and the rest of the line is skipped up to its line feed. A cut line is
// never a readiness line.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;
inline constexpr std::string_view kLineCutMark = " [line cut at 1 MiB]";

// The open backend.log, shared by the launch and the output reader. Lines are appended under the
// lock; a few lines wait in memory (up to 256 KiB) only until flush(), which the reader calls
// whenever it has caught up with the backend, so a line is never held back while the backend is
// quiet. A chatty backend costs one file write per read rather than one per line: the many lines
// that one read brings are written together, straight from the reader's buffer.
class BackendLogWriter {
 public:
  explicit BackendLogWriter(platform::AppendFile file) : file_(std::move(file)) {}
  ~BackendLogWriter() { flush(); }

  // The line and one line feed. Thread: any.
  void append_line(std::string_view line);
  // Whole lines, each already ending in its line feed; a long run of them is written at once,
  // after whatever waits. Thread: any.
  void append_lines(std::string_view lines);
  // True when lines wait for flush(). Thread: any.
  bool holds_lines();
  // Write errors are ignored: a lost log line must not stop the reader. Thread: any.
  void flush();

 private:
  void flush_locked();

  std::mutex mutex_;
  platform::AppendFile file_;
  std::string pending_;
};

// Ports from the output reader (one sender) to the readiness wait (one receiver).
class ReadinessChannel {
 public:
  struct Received {
    std::optional<std::uint16_t> port;
    // The sender has gone: no port will ever come.
    bool closed = false;
  };

  // A send after the receiver has gone is dropped. Thread: the output reader.
  void send(std::uint16_t port);
  // Thread: the output reader, when it ends.
  void close_sender();
  // Thread: the readiness wait, when it ends.
  void close_receiver();
  // Waits up to `timeout` for a port; returns at once when one is queued or the sender is gone.
  // Thread: the readiness wait.
  Received receive_for(std::chrono::nanoseconds timeout);
  // Waits up to `timeout` for the sender to go, which the output reader does only after its last
  // line is in the log; true when it has gone. Ports are left queued. Thread: any.
  bool wait_for_sender_closed(std::chrono::nanoseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint16_t> ports_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// Body of the output reader thread: reads `stream` to its end or first read error, logs every
// ordinary line and sends the port of every readiness line (none of which is logged). A line that
// is not valid UTF-8 is logged with U+FFFD in place of each bad sequence and reading goes on, so
// the backend never meets a closed pipe; so is a line cut at kMaxLineBytes. On return the stream is
// closed, the channel's sender is closed and the log is flushed. Thread: its own.
void read_backend_output(std::unique_ptr<platform::InputStream> stream,
                         std::shared_ptr<ReadinessChannel> channel,
                         std::shared_ptr<BackendLogWriter> log);

}  // namespace orivane::backend
