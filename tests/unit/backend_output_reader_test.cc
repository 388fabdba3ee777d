#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/output_reader.h"
#include "backend/readiness_line.h"
#include "platform/utf8.h"
#include "support/temp_dir.h"

namespace orivane::backend {
namespace {

using namespace std::chrono_literals;

// Stands in for the backend's stdout pipe: hands out the given pieces one read at a time (cut to
// the reader's buffer), then the end of the stream or a read error.
class ScriptedStream : public platform::InputStream {
 public:
  ScriptedStream(std::vector<std::string> pieces, bool fail_at_end)
      : pieces_(pieces.begin(), pieces.end()), fail_at_end_(fail_at_end) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    if (pieces_.empty()) {
      if (fail_at_end_) return Error{"Input/output error (os error 5)"};
      return std::size_t{0};
    }
    std::string& piece = pieces_.front();
    const std::size_t n = std::min(piece.size(), buffer.size());
    std::copy_n(piece.data(), n, buffer.data());
    piece.erase(0, n);
    if (piece.empty()) pieces_.pop_front();
    return n;
  }

 private:
  std::deque<std::string> pieces_;
  bool fail_at_end_;
};

struct Outcome {
  std::string log;
  std::vector<std::uint16_t> ports;
  bool closed = false;
};

Outcome run_reader(std::vector<std::string> pieces, bool fail_at_end = false) {
  testing::TempDir dir;
  const auto log_file = dir.path() / "backend.log";
  auto file = platform::AppendFile::open(log_file);
  EXPECT_TRUE(file);
  auto channel = std::make_shared<ReadinessChannel>();
  read_backend_output(std::make_unique<ScriptedStream>(std::move(pieces), fail_at_end), channel,
                      std::make_shared<BackendLogWriter>(std::move(*file)));
  Outcome outcome;
  outcome.log = testing::read_text(log_file);
  for (;;) {
    const auto received = channel->receive_for(0ms);
    if (received.port) {
      outcome.ports.push_back(*received.port);
      continue;
    }
    outcome.closed = received.closed;
    break;
  }
  return outcome;
}

TEST(OutputReader, SplitsLogsAndSendsPorts) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string log;
    std::vector<std::uint16_t> ports;
  };
  const std::vector<Case> cases = {
      {"plain lines", {"one\ntwo\n"}, "one\ntwo\n", {}},
      {"crlf", {"one\r\nTLX_READY port=8765\r\n"}, "one\n", {8765}},
      {"last line without line feed", {"one\ntwo"}, "one\ntwo\n", {}},
      {"readiness line without line feed", {"one\nTLX_READY port=8765"}, "one\n", {8765}},
      {"readiness line split across reads",
       {"a\nTLX_READY po", "rt=87", "65\nb\n"},
       "a\nb\n",
       {8765}},
      {"line feed alone in a read", {"TLX_READY port=8765", "\n"}, "", {8765}},
      {"every later readiness line sent, none logged",
       {"TLX_READY port=1\nx\nTLX_READY port=2\n"},
       "x\n",
       {1, 2}},
      {"refused forms are ordinary lines",
       {"TLX_READY port=70000\nTLX_READY port=-1\nTLX_READY port=\n TLX_READY port=8765\n"},
       "TLX_READY port=70000\nTLX_READY port=-1\nTLX_READY port=\n TLX_READY port=8765\n",
       {}},
      {"empty lines kept", {"\n\r\n\n"}, "\n\n\n", {}},
      {"invalid UTF-8 logged with U+FFFD, reading goes on",
       {"bad \xff\xfe byte\nTLX_READY port=\xff"
        "8765\nTLX_READY port=8765\n"},
       "bad \xEF\xBF\xBD\xEF\xBF\xBD byte\nTLX_READY port=\xEF\xBF\xBD"
       "8765\n",
       {8765}},
      {"UTF-8 sequence split across reads", {"\xD8", "\xA7\n"}, "\xD8\xA7\n", {}},
      {"valid UTF-8 lines kept as they are",
       {"\xD8\xA7 one\ntwo \xE2\x82\xAC\n"},
       "\xD8\xA7 one\ntwo \xE2\x82\xAC\n",
       {}},
      {"carriage return inside a line kept, before a line feed dropped",
       {"a\r\nb\rc\r\nd\r\r\n"},
       "a\nb\rc\nd\r\n",
       {}},
      {"carriage return and line feed split across reads", {"a\r", "\nb\n"}, "a\nb\n", {}},
      {"the prefix's letters everywhere",
       {"XLX\nX\nTLX_READY port=3\nXX TLX_READY port=4\n"},
       "XLX\nX\nXX TLX_READY port=4\n",
       {3}},
      // Lines read together are looked over sixteen bytes at a time: each rare byte at some
      // place inside such a block, or in the bytes after the last whole one.
      {"rare bytes inside a long run of lines",
       {std::string(37, 'a') + "\r\n" + std::string(21, 'b') + " \xD8\xA7\n" +
        std::string(16, 'c') + "\nTLX_READY port=5\n" + std::string(15, 'd') + "X\n"},
       std::string(37, 'a') + "\n" + std::string(21, 'b') + " \xD8\xA7\n" + std::string(16, 'c') +
           "\n" + std::string(15, 'd') + "X\n",
       {5}},
      {"a bad byte after many good ones",
       {std::string(40, 'e') + "\n" + std::string(18, 'f') + "\xff\n"},
       std::string(40, 'e') + "\n" + std::string(18, 'f') + "\xEF\xBF\xBD\n",
       {}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_reader(c.pieces);
    EXPECT_EQ(outcome.log, c.log) << c.name;
    EXPECT_EQ(outcome.ports, c.ports) << c.name;
    EXPECT_TRUE(outcome.closed) << c.name;
  }
}

TEST(OutputReader, LinesLongerThanTheBufferStayWhole) {
  const std::string long_line(3 * kOutputBufferSize + 17, 'x');
  const std::string ready_after = std::string(kOutputBufferSize - 3, 'y') + "\nTLX_READY port=42\n";
  const Outcome outcome = run_reader({long_line + "\n" + ready_after});
  EXPECT_EQ(outcome.log, long_line + "\n" + std::string(kOutputBufferSize - 3, 'y') + "\n");
  EXPECT_EQ(outcome.ports, std::vector<std::uint16_t>{42});
}

// A line is cut at kMaxLineBytes: what fits is logged with the mark, the rest of the line is
// skipped, and the reader goes on with the next line.
TEST(OutputReader, LinesPastTheCapAreCutAndReadingGoesOn) {
  const std::string mark(kLineCutMark);
  const std::string fits(kMaxLineBytes, 'x');
  // Two-byte characters placed so that the cap falls inside one: it is left out whole.
  const std::string arabic = "a" + [] {
    std::string text;
    while (text.size() < kMaxLineBytes + 10) text += "\xD8\xA7";
    return text;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string log;
    std::vector<std::uint16_t> ports;
  };
  const std::vector<Case> cases = {
      {"exactly the cap, with crlf", {"a\n", fits, "\r\n", "b\n"}, "a\n" + fits + "\nb\n", {}},
      {"one byte over", {fits + "y\nb\n"}, fits + mark + "\nb\n", {}},
      {"far over, in many reads",
       {fits, fits, fits, "\nTLX_READY port=8\n"},
       fits + mark + "\n",
       {8}},
      {"over the cap at the end of the stream",
       {"a\n", fits, "zz"},
       "a\n" + fits + mark + "\n",
       {}},
      // The readiness rules would take the port after any amount of white space; a cut line is
      // never a readiness line.
      {"readiness prefix, then padding past the cap",
       {"TLX_READY port=", std::string(kMaxLineBytes, ' '), "8765\nTLX_READY port=9\n"},
       "TLX_READY port=" + std::string(kMaxLineBytes - 15, ' ') + mark + "\n",
       {9}},
      {"cut inside a character",
       {arabic + "\n"},
       arabic.substr(0, kMaxLineBytes - 1) + mark + "\n",
       {}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run_reader(c.pieces);
    EXPECT_TRUE(outcome.log == c.log) << c.name << ": log of " << outcome.log.size() << " bytes";
    EXPECT_EQ(outcome.ports, c.ports) << c.name;
    EXPECT_TRUE(outcome.closed) << c.name;
  }
}

// What the log should hold for `stream`, worked out one line at a time with no reads in between
// (every line below the cap).
Outcome line_by_line(std::string_view stream) {
  Outcome expected;
  while (!stream.empty()) {
    const std::size_t end = std::min(stream.find('\n'), stream.size());
    std::string_view line = stream.substr(0, end);
    stream.remove_prefix(std::min(end + 1, stream.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!platform::is_valid_utf8(line)) {
      expected.log += platform::to_valid_utf8(line) + "\n";
    } else if (const auto port = parse_readiness_line(line)) {
      expected.ports.push_back(*port);
    } else {
      expected.log += std::string(line) + "\n";
    }
  }
  return expected;
}

// However the reads cut a stream, the log and the ports are what handling it line by line gives:
// short lines, lines around half and all of the read buffer, CRLF, Arabic, bad bytes and readiness
// lines, in pieces from one byte to two buffers long.
TEST(OutputReader, ReadsCutAnywhereGiveTheSameLog) {
  std::mt19937 random(7);
  std::string stream;
  const std::vector<std::string> kinds = {
      "INFO request 42 GET /api/stories 200\n", "\n", "crlf line\r\n", "\xD8\xA7\xD9\x84\n",
      "bad \xff byte\n", "TLX_READY port=8765\n", "TLX_READY port=99999\n", "lone \r inside\n"};
  const std::vector<std::size_t> long_lengths = {
      kOutputBufferSize / 2 - 1, kOutputBufferSize / 2, kOutputBufferSize / 2 + 1,
      kOutputBufferSize - 1,     kOutputBufferSize,     kOutputBufferSize + 1};
  for (int i = 0; stream.size() < 4 * kOutputBufferSize || i < 2000; ++i) {
    if (i % 300 == 150) {
      stream += std::string(long_lengths[(i / 300) % long_lengths.size()], 'L') + "\n";
    } else {
      stream += kinds[random() % kinds.size()];
    }
  }
  stream += "last line without a line feed";
  const Outcome expected = line_by_line(stream);
  ASSERT_GE(expected.ports.size(), 10u);

  for (const std::size_t largest : {std::size_t{5}, std::size_t{4099}, 2 * kOutputBufferSize}) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = std::min<std::size_t>(1 + random() % largest, stream.size() - at);
      pieces.push_back(stream.substr(at, size));
      at += size;
    }
    const Outcome outcome = run_reader(std::move(pieces));
    EXPECT_TRUE(outcome.log == expected.log) << "pieces up to " << largest << " bytes";
    EXPECT_EQ(outcome.ports, expected.ports) << "pieces up to " << largest << " bytes";
    EXPECT_TRUE(outcome.closed);
  }
}

// The reader looks for the rare bytes (a byte past ASCII, a carriage return, the readiness
// prefix's "X") many bytes at a time and the last few one by one: each is found wherever it sits
// in a read, in the first whole turn, a later one, or the bytes after the last.
TEST(OutputReader, ARareByteIsFoundAtEveryPlaceInARead) {
  const std::vector<std::string> rare_endings = {"\xC3\xA9\n", "\xFF\n", "\r\n",
                                                 "\nTLX_READY port=8765\n"};
  std::string plain_lines;
  for (int i = 0; i < 8; ++i) plain_lines += "plain line " + std::to_string(i) + "\n";
  for (const std::string& ending : rare_endings) {
    for (std::size_t offset = 0; offset < 200; ++offset) {
      const std::string stream = std::string(offset, 'a') + ending + plain_lines;
      const Outcome expected = line_by_line(stream);
      const Outcome outcome = run_reader({stream});
      ASSERT_EQ(outcome.log, expected.log) << "offset " << offset;
      ASSERT_EQ(outcome.ports, expected.ports) << "offset " << offset;
    }
  }
}

TEST(OutputReader, ReadErrorEndsReaderAfterLoggingWhatCame) {
  const Outcome outcome = run_reader({"one\ntwo"}, /*fail_at_end=*/true);
  EXPECT_EQ(outcome.log, "one\ntwo\n");
  EXPECT_TRUE(outcome.closed);
}

// Stands in for a backend that fills the reader's buffer exactly and then goes quiet; notes what
// the log holds when the reader comes back for more.
class QuietAfterFirstRead : public platform::InputStream {
 public:
  QuietAfterFirstRead(std::string first, std::filesystem::path log, std::string& log_seen)
      : first_(std::move(first)), log_(std::move(log)), log_seen_(log_seen) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    if (first_.empty()) {
      log_seen_ = testing::read_text(log_);
      return std::size_t{0};
    }
    std::copy(first_.begin(), first_.end(), buffer.begin());
    return std::exchange(first_, {}).size();
  }
  bool readable_now() override { return false; }

 private:
  std::string first_;
  std::filesystem::path log_;
  std::string& log_seen_;
};

TEST(OutputReader, LinesReachTheLogBeforeTheReaderWaitsForMore) {
  std::string full_buffer;
  while (full_buffer.size() + 10 <= kOutputBufferSize) full_buffer += "123456789\n";
  full_buffer += std::string(kOutputBufferSize - full_buffer.size() - 1, 'z') + "\n";
  ASSERT_EQ(full_buffer.size(), kOutputBufferSize);

  testing::TempDir dir;
  const auto log_file = dir.path() / "backend.log";
  auto file = platform::AppendFile::open(log_file);
  ASSERT_TRUE(file);
  std::string log_seen;
  read_backend_output(std::make_unique<QuietAfterFirstRead>(full_buffer, log_file, log_seen),
                      std::make_shared<ReadinessChannel>(),
                      std::make_shared<BackendLogWriter>(std::move(*file)));
  EXPECT_EQ(log_seen, full_buffer);
}

TEST(ReadinessChannel, WaiterWakesOnPortAndOnClose) {
  ReadinessChannel channel;
  std::thread sender([&] {
    channel.send(8765);
    channel.close_sender();
  });
  // Long timeouts: the waits must end by the sender, not by running out.
  const auto first = channel.receive_for(60s);
  sender.join();
  EXPECT_EQ(first.port, 8765);
  const auto second = channel.receive_for(60s);
  EXPECT_FALSE(second.port);
  EXPECT_TRUE(second.closed);
}

TEST(ReadinessChannel, SendAfterReceiverGoneIsDropped) {
  ReadinessChannel channel;
  channel.close_receiver();
  channel.send(1);
  channel.close_sender();
  EXPECT_FALSE(channel.receive_for(0ms).port);
}

}  // namespace
}  // namespace orivane::backend
