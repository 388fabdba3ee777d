#include "backend/output_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "backend/readiness_line.h"
#include "platform/utf8.h"

namespace orivane::backend {
namespace {

// Past this many pending bytes the writer writes at once rather than waiting for flush().
constexpr std::size_t kPendingLimit = 4 * kOutputBufferSize;

// Log lines are nearly always ASCII; eight bytes at a time keeps the UTF-8 check off the hot path.
bool is_ascii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<std::uint8_t>(text[i]);
  return (seen & kHighBits) == 0;
}

}  // namespace

void BackendLogWriter::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  pending_.append(line);
  pending_ += '\n';
  if (pending_.size() >= kPendingLimit) flush_locked();
}

void BackendLogWriter::flush() {
  std::lock_guard lock(mutex_);
  flush_locked();
}

void BackendLogWriter::flush_locked() {
  if (pending_.empty()) return;
  if (file_) (void)file_.write(pending_);
  // A long line grew the buffer past its usual size; that memory goes back.
  if (pending_.capacity() > 2 * kPendingLimit)
    std::string().swap(pending_);
  else
    pending_.clear();
}

void ReadinessChannel::send(std::uint16_t port) {
  {
    std::lock_guard lock(mutex_);
    if (receiver_closed_) return;
    ports_.push_back(port);
  }
  // stop_backend may be waiting on the same condition for the reader's end.
  changed_.notify_all();
}

void ReadinessChannel::close_sender() {
  {
    std::lock_guard lock(mutex_);
    sender_closed_ = true;
  }
  changed_.notify_all();
}

void ReadinessChannel::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_closed_ = true;
  ports_.clear();
}

ReadinessChannel::Received ReadinessChannel::receive_for(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !ports_.empty() || sender_closed_; });
  Received received;
  if (!ports_.empty()) {
    received.port = ports_.front();
    ports_.pop_front();
  }
  received.closed = sender_closed_ && ports_.empty();
  return received;
}

bool ReadinessChannel::wait_for_sender_closed(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sender_closed_; });
}

namespace {

class LineHandler {
 public:
  LineHandler(ReadinessChannel& channel, BackendLogWriter& log) : channel_(channel), log_(log) {}

  void operator()(std::string_view line) {
    if (!is_ascii(line) && !platform::is_valid_utf8(line)) {
      // Never a readiness line; logged readable instead of stopping the reader.
      log_.append_line(platform::to_valid_utf8(line));
      return;
    }
    if (line.starts_with(kReadinessPrefix)) {
      if (const auto port = parse_readiness_line(line)) {
        // Only the first port is used, by the wait; no readiness line is ever logged.
        channel_.send(*port);
        return;
      }
    }
    log_.append_line(line);
  }

  // The first kMaxLineBytes of a longer line; a character that the cut split is left out.
  void cut(std::string_view head) {
    head = platform::without_cut_last_character(head);
    std::string line = is_ascii(head) || platform::is_valid_utf8(head)
                           ? std::string(head)
                           : platform::to_valid_utf8(head);
    line += kLineCutMark;
    log_.append_line(line);
  }

 private:
  ReadinessChannel& channel_;
  BackendLogWriter& log_;
};

// Cuts the stream into lines of at most kMaxLineBytes. Holds at most that much (and one byte for
// a carriage return) of a line that the reads split.
class LineSplitter {
 public:
  explicit LineSplitter(LineHandler& handle_line) : handle_line_(handle_line) {}

  void feed(std::string_view chunk) {
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (!found) {
        if (!skipping_) gather(chunk);
        return;
      }
      const std::size_t end = static_cast<const char*>(found) - chunk.data();
      const std::string_view piece = chunk.substr(0, end);
      chunk.remove_prefix(end + 1);
      if (skipping_) {
        skipping_ = false;
      } else if (partial_.empty()) {
        finish(piece);
      } else if (gather(piece)) {
        skipping_ = false;  // the cut line ends here
      } else {
        finish(partial_);
        forget_partial();
      }
    }
  }

  // A last line without a line feed still counts.
  void end() {
    if (!partial_.empty() && !skipping_) finish(partial_);
    forget_partial();
  }

 private:
  // Adds to the split line; true when that took it past the cap, which logs the part that fits
  // and skips the rest of the line.
  bool gather(std::string_view piece) {
    // One byte over the cap may still be the carriage return of a line that fits.
    if (partial_.size() + piece.size() <= kMaxLineBytes + 1) {
      partial_.append(piece);
      return false;
    }
    if (partial_.size() < kMaxLineBytes)
      partial_.append(piece.substr(0, kMaxLineBytes - partial_.size()));
    handle_line_.cut(std::string_view(partial_).substr(0, kMaxLineBytes));
    forget_partial();
    skipping_ = true;
    return true;
  }

  void finish(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxLineBytes)
      handle_line_.cut(line.substr(0, kMaxLineBytes));
    else
      handle_line_(line);
  }

  // Short split lines reuse the buffer; a long one gives its memory back.
  void forget_partial() {
    if (partial_.capacity() > kOutputBufferSize)
      std::string().swap(partial_);
    else
      partial_.clear();
  }

  LineHandler& handle_line_;
  std::string partial_;
  bool skipping_ = false;  // inside the rest of a cut line
};

}  // namespace

void read_backend_output(std::unique_ptr<platform::InputStream> stream,
                         std::shared_ptr<ReadinessChannel> channel,
                         std::shared_ptr<BackendLogWriter> log) {
  LineHandler handle_line(*channel, *log);
  LineSplitter lines(handle_line);
  auto buffer = std::make_unique<std::array<char, kOutputBufferSize>>();
  for (;;) {
    auto got = stream->read(*buffer);
    if (!got || *got == 0) break;
    lines.feed(std::string_view(buffer->data(), *got));
    // Lines wait in memory only while more output is already there to be read.
    if (*got < buffer->size() || !stream->readable_now()) log->flush();
  }
  lines.end();
  buffer.reset();
  stream.reset();
  log->flush();
  log.reset();
  channel->close_sender();
}

}  // namespace orivane::backend
