#include "backend/output_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "backend/text.h"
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

 private:
  ReadinessChannel& channel_;
  BackendLogWriter& log_;
};

}  // namespace

void read_backend_output(std::unique_ptr<platform::InputStream> stream,
                         std::shared_ptr<ReadinessChannel> channel,
                         std::shared_ptr<BackendLogWriter> log) {
  LineHandler handle_line(*channel, *log);
  auto buffer = std::make_unique<std::array<char, kOutputBufferSize>>();
  // The start of a line that the previous reads cut; reused, so long runs allocate nothing.
  std::string partial;
  for (;;) {
    auto got = stream->read(*buffer);
    if (!got || *got == 0) break;
    std::string_view chunk(buffer->data(), *got);
    while (!chunk.empty()) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (!found) {
        partial.append(chunk);
        break;
      }
      const std::size_t end = static_cast<const char*>(found) - chunk.data();
      std::string_view line = chunk.substr(0, end);
      if (!partial.empty()) {
        partial.append(line);
        line = partial;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      handle_line(line);
      partial.clear();
      chunk.remove_prefix(end + 1);
    }
    // Lines wait in memory only while more output is already there to be read.
    if (*got < buffer->size() || !stream->readable_now()) log->flush();
  }
  // A last line without a line feed still counts.
  if (!partial.empty()) handle_line(partial);
  stream.reset();
  log->flush();
  log.reset();
  channel->close_sender();
}

}  // namespace orivane::backend
