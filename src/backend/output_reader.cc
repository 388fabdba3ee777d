#include "backend/output_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// GCC and clang on x86-64 build a 32-byte version of the scan beside the 16-byte one and choose
// between them when the program runs.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORIVANE_RARITIES_AVX2 1
#endif

#include "backend/readiness_line.h"
#include "platform/utf8.h"

namespace orivane::backend {
namespace {

// Past this many pending bytes the writer writes at once rather than waiting for flush().
constexpr std::size_t kPendingLimit = 256 * 1024;

// Lines given together at least this long are written straight from the reader's buffer: copying
// them into the pending bytes first would cost more than the write it saves.
constexpr std::size_t kWriteThroughBytes = 16 * 1024;

// Every line that one read brings is whole and within the cap, which is what lets such lines be
// logged as one piece.
static_assert(kOutputBufferSize <= kMaxLineBytes);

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

// What one pass over a read's lines finds; each is rare in a log, and only what is found costs a
// second look.
struct Rarities {
  bool non_ascii = false;    // a byte of 0x80 or more: the UTF-8 check must run
  bool readiness_x = false;  // the readiness prefix's "X": a readiness line may be among them
  bool carriage_return = false;
};

// The readiness prefix is found by its "X", which ordinary log text seldom holds.
constexpr char kReadinessRareByte = 'X';

#if defined(__SSE2__)
// Sixty-four bytes a turn, as four blocks of sixteen, from `start` for as long as whole turns
// fit; `start` is left at the first byte not looked at. Four blocks a turn keep the loop's own
// counting to a fraction of the work, which on sixteen bytes a turn was as much as the looking;
// the turns run on a local pointer up to a precomputed last, which stays in a register.
Rarities rarities_sse2(const char*& start, const char* end) {
  const char* at = start;
  const char* const last = at + ((end - at) & ~std::ptrdiff_t{63});
  start = last;
  const __m128i x = _mm_set1_epi8(kReadinessRareByte);
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i high = _mm_setzero_si128(), seen_x = high, seen_cr = high;
  for (; at != last; at += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
    high = _mm_or_si128(high, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    seen_x = _mm_or_si128(seen_x,
                          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, x), _mm_cmpeq_epi8(b, x)),
                                       _mm_or_si128(_mm_cmpeq_epi8(c, x), _mm_cmpeq_epi8(d, x))));
    seen_cr = _mm_or_si128(
        seen_cr, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr)),
                              _mm_or_si128(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(d, cr))));
  }
  return {_mm_movemask_epi8(high) != 0, _mm_movemask_epi8(seen_x) != 0,
          _mm_movemask_epi8(seen_cr) != 0};
}
#endif

#if defined(ORIVANE_RARITIES_AVX2)
// The same with 32-byte blocks, on processors that have them (nearly all of today's): half the
// instructions again.
__attribute__((target("avx2"))) Rarities rarities_avx2(const char*& start, const char* end) {
  const char* at = start;
  const char* const last = at + ((end - at) & ~std::ptrdiff_t{63});
  start = last;
  const __m256i x = _mm256_set1_epi8(kReadinessRareByte);
  const __m256i cr = _mm256_set1_epi8('\r');
  __m256i high = _mm256_setzero_si256(), seen_x = high, seen_cr = high;
  for (; at != last; at += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    high = _mm256_or_si256(high, _mm256_or_si256(a, b));
    seen_x =
        _mm256_or_si256(seen_x, _mm256_or_si256(_mm256_cmpeq_epi8(a, x), _mm256_cmpeq_epi8(b, x)));
    seen_cr = _mm256_or_si256(seen_cr,
                              _mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr)));
  }
  return {_mm256_movemask_epi8(high) != 0, _mm256_movemask_epi8(seen_x) != 0,
          _mm256_movemask_epi8(seen_cr) != 0};
}

bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One pass over `text` for all three, so that a chatty backend's output is read once, while the
// read has just brought it into the cache, rather than once for each question. This pass is all
// that the reader spends per byte beyond the system's own copies.
Rarities rarities_in(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  Rarities found;
#if defined(ORIVANE_RARITIES_AVX2)
  if (has_avx2())
    found = rarities_avx2(at, end);
  else
    found = rarities_sse2(at, end);
#elif defined(__SSE2__)
  found = rarities_sse2(at, end);
#endif
  for (; at < end; ++at) {
    found.non_ascii |= (static_cast<unsigned char>(*at) & 0x80) != 0;
    found.readiness_x |= *at == kReadinessRareByte;
    found.carriage_return |= *at == '\r';
  }
  return found;
}

// Whether `text` holds the readiness prefix anywhere. Found by the prefix's "X", which ordinary log
// text seldom holds: memchr passes over the rest far faster than a search for the whole prefix.
bool holds_readiness_prefix(std::string_view text) {
  constexpr std::size_t kRareAt = kReadinessPrefix.find(kReadinessRareByte);
  static_assert(kRareAt != std::string_view::npos);
  std::size_t from = kRareAt;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, kReadinessRareByte, text.size() - from);
    if (!found) return false;
    const std::size_t at = static_cast<const char*>(found) - text.data();
    if (text.substr(at - kRareAt).starts_with(kReadinessPrefix)) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace

void BackendLogWriter::append_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  pending_.append(line);
  pending_ += '\n';
  if (pending_.size() >= kPendingLimit) flush_locked();
}

void BackendLogWriter::append_lines(std::string_view lines) {
  std::lock_guard lock(mutex_);
  if (lines.size() < kWriteThroughBytes) {
    pending_.append(lines);
    if (pending_.size() >= kPendingLimit) flush_locked();
    return;
  }
  // Whatever waits was written before these lines and goes first.
  flush_locked();
  if (file_) (void)file_.write(lines);
}

bool BackendLogWriter::holds_lines() {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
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

  // Logs `lines` (whole lines, each with its line feed) in one append when they go to the log as
  // they are but for the carriage returns before their line feeds: valid UTF-8 and no readiness
  // prefix anywhere, so no line among them is mended or taken as a readiness line (splitting
  // valid UTF-8 at its line feeds leaves every line valid, so one check over all of them does for
  // each). False, logging nothing, when some line needs a look of its own.
  bool log_as_they_are(std::string_view lines) {
    if (lines.size() > kMaxLineBytes) return false;
    const Rarities found = rarities_in(lines);
    if (found.non_ascii && !platform::is_valid_utf8(lines)) return false;
    if (found.readiness_x && holds_readiness_prefix(lines)) return false;
    if (!found.carriage_return) {
      log_.append_lines(lines);
      return true;
    }
    const void* return_found = std::memchr(lines.data(), '\r', lines.size());
    std::string kept;
    kept.reserve(lines.size());
    for (;;) {
      const std::size_t at = static_cast<const char*>(return_found) - lines.data();
      if (at + 1 < lines.size() && lines[at + 1] == '\n') {
        kept.append(lines.substr(0, at));
      } else {
        kept.append(lines.substr(0, at + 1));  // a carriage return inside a line stays
      }
      lines.remove_prefix(at + 1);
      return_found = std::memchr(lines.data(), '\r', lines.size());
      if (!return_found) break;
    }
    kept.append(lines);
    log_.append_lines(kept);
    return true;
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

// Cuts the stream into lines of at most kMaxLineBytes. The start of a line that a read cut stays
// in the read buffer, so that the next read completes it there and the lines of a chatty backend
// reach the log straight from that buffer. A line that outgrows half the buffer is gathered here
// instead: at most kMaxLineBytes of it (and one byte for a carriage return).
class LineSplitter {
 public:
  explicit LineSplitter(LineHandler& handle_line) : handle_line_(handle_line) {}

  // `chunk` is the start of a line that the last feed left in the buffer (its first `carried`
  // bytes, which hold no line feed; none while a long line is gathered), then what the last read
  // brought. Returns how many bytes at the end of `chunk` are the start of a line that the next
  // read's bytes must follow.
  std::size_t feed(std::string_view chunk, std::size_t carried) {
    // The first line may end one that earlier reads began.
    if (!partial_.empty() || skipping_) {
      const void* found = std::memchr(chunk.data(), '\n', chunk.size());
      if (!found) {
        if (!skipping_) gather(chunk);
        return 0;
      }
      const std::size_t end = static_cast<const char*>(found) - chunk.data();
      const std::string_view piece = chunk.substr(0, end);
      chunk.remove_prefix(end + 1);
      if (skipping_) {
        skipping_ = false;
      } else if (gather(piece)) {
        skipping_ = false;  // the cut line ends here
      } else {
        finish(partial_);
        forget_partial();
      }
    }
    // The lines that the buffer holds whole: in a chatty backend's output nearly always ordinary
    // lines, which are logged together rather than one by one. Only the read's own bytes are
    // searched, so a line that many small reads bring is not searched again with each of them.
    const std::size_t break_in_read = chunk.substr(carried).rfind('\n');
    if (break_in_read != std::string_view::npos) {
      const std::size_t last_break = carried + break_in_read;
      const std::string_view lines = chunk.substr(0, last_break + 1);
      chunk.remove_prefix(last_break + 1);
      if (!handle_line_.log_as_they_are(lines)) each_line(lines);
    }
    if (chunk.size() <= kOutputBufferSize / 2) return chunk.size();
    gather(chunk);
    return 0;
  }

  // The stream has ended; `rest` is what feed() left in the buffer. A last line without a line feed
  // still counts.
  void end(std::string_view rest) {
    if (!rest.empty()) {
      finish(rest);
    } else if (!partial_.empty() && !skipping_) {
      finish(partial_);
    }
    forget_partial();
  }

 private:
  // `lines` ends with a line feed.
  void each_line(std::string_view lines) {
    while (!lines.empty()) {
      const std::size_t end = static_cast<const char*>(
                                  std::memchr(lines.data(), '\n', lines.size())) -
                              lines.data();
      finish(lines.substr(0, end));
      lines.remove_prefix(end + 1);
    }
  }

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
  // buffer[line_start, filled) is the start of a line that the last read cut. It moves to the front
  // only when less than half the buffer is left after it: each line moves at most once, and every
  // read has room for at least half a buffer.
  std::size_t line_start = 0;
  std::size_t filled = 0;
  for (;;) {
    if (buffer->size() - filled < kOutputBufferSize / 2) {
      std::memmove(buffer->data(), buffer->data() + line_start, filled - line_start);
      filled -= line_start;
      line_start = 0;
    }
    const std::span<char> room(buffer->data() + filled, buffer->size() - filled);
    auto got = stream->read(room);
    if (!got || *got == 0) break;
    const std::size_t carried = filled - line_start;
    filled += *got;
    const std::size_t kept =
        lines.feed(std::string_view(buffer->data() + line_start, filled - line_start), carried);
    line_start = filled - kept;
    if (kept == 0) line_start = filled = 0;
    // Lines wait in memory only while more output is already there to be read.
    if (log->holds_lines() && (*got < room.size() || !stream->readable_now())) log->flush();
  }
  lines.end(std::string_view(buffer->data() + line_start, filled - line_start));
  buffer.reset();
  stream.reset();
  log->flush();
  log.reset();
  channel->close_sender();
}

}  // namespace orivane::backend
