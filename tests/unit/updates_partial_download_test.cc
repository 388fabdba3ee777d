// The kept download's record, the reading of a server's answer to a request for the rest, the
// pacing of progress, and what is kept or dropped, with a scripted HTTP client at the seam.
#include <gmock/gmock.h>

#include <deque>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "updates/partial_download.h"
#include "updates/update_state.h"

namespace orivane::updates {
namespace {

using orivane::testing::read_text;
using orivane::testing::TempDir;
using ::testing::ElementsAre;

// A record written by partial_record_json reads back equal; empty, non-object or broken text is
// refused, as is a missing length, an empty validator, a zero, negative or string length, or a
// numeric version.
TEST(PartialRecord, ReadsOnlyWhatItWrites) {
  const PartialRecord record{"0.2.7", "https://u/i.exe", "\"abc\"", 300000};
  EXPECT_EQ(parse_partial_record(partial_record_json(record)), record);
  for (const char* text : {
           "",
           "[]",
           "{",
           R"({"version":"0.2.7","url":"u","validator":"v"})",
           R"({"version":"0.2.7","url":"u","validator":"","length":5})",
           R"({"version":"0.2.7","url":"u","validator":"v","length":0})",
           R"({"version":"0.2.7","url":"u","validator":"v","length":-5})",
           R"({"version":"0.2.7","url":"u","validator":"v","length":"5"})",
           R"({"version":7,"url":"u","validator":"v","length":5})",
       })
    EXPECT_FALSE(parse_partial_record(text)) << text;
}

// Only a satisfied range with a known whole length is accepted: first must not exceed last, last
// must be below the length, and every number must fit the integer type, so the twenty-digit length
// is refused.
TEST(ContentRange, OnlyAKnownWholeLength) {
  const auto range = parse_content_range("bytes 100-199/200");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 100u);
  EXPECT_EQ(range->last, 199u);
  EXPECT_EQ(range->length, 200u);
  // The unit word is matched without regard to case, and 0-0/1 is the smallest range, a single
  // byte.
  EXPECT_TRUE(parse_content_range("Bytes 0-0/1"));
  for (const char* text :
       {"", "bytes 100-199/*", "bytes */200", "bytes 200-100/300", "bytes 100-200/200",
        "items 0-1/2", "bytes 1-2", "bytes -1-2/3", "bytes 1-2/99999999999999999999"})
    EXPECT_FALSE(parse_content_range(text)) << text;
}

// Asked about a request from byte 100 of a 200-byte record with validator "v1": kRest needs a 206
// for 100-199/200 whose known body length is 100 and whose ETag is "v1" or absent; a 200 is the
// whole file, other 206s and a 416 start over, other statuses fail.
TEST(RestAnswer, TheRestOnlyWhenTheServerConfirmsTheSameFile) {
  const PartialRecord record{"0.2.7", "u", "\"v1\"", 200};
  struct Case {
    const char* name;
    platform::HttpHead head;
    RestAnswer answer;
  };
  const Case cases[] = {
      {"the rest", {206, 100, "bytes 100-199/200", "\"v1\"", ""}, RestAnswer::kRest},
      {"the rest, no validator named",
       {206, std::nullopt, "bytes 100-199/200", "", ""},
       RestAnswer::kRest},
      {"from elsewhere", {206, 150, "bytes 50-199/200", "\"v1\"", ""}, RestAnswer::kStartOver},
      {"not to the end", {206, 50, "bytes 100-149/200", "\"v1\"", ""}, RestAnswer::kStartOver},
      {"another length", {206, 200, "bytes 100-299/300", "\"v1\"", ""}, RestAnswer::kStartOver},
      {"a body of another length",
       {206, 99, "bytes 100-199/200", "\"v1\"", ""},
       RestAnswer::kStartOver},
      {"another validator", {206, 100, "bytes 100-199/200", "\"v2\"", ""}, RestAnswer::kStartOver},
      {"no range named", {206, 100, "", "\"v1\"", ""}, RestAnswer::kStartOver},
      {"not satisfiable", {416, 0, "bytes */200", "", ""}, RestAnswer::kStartOver},
      {"the whole file", {200, 200, "", "\"v1\"", ""}, RestAnswer::kWhole},
      {"not found", {404, 0, "", "", ""}, RestAnswer::kFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_rest_answer(c.head, record, 100), c.answer) << c.name;
  // A weak ETag cannot serve a range; the date stands in.
  EXPECT_EQ(range_validator({200, 1, "", "W/\"x\"", "Wed, 01 May 2024 10:00:00 GMT"}),
            "Wed, 01 May 2024 10:00:00 GMT");
  // A strong ETag is used as is; with neither an ETag nor a date the validator is empty, the case
  // the download test below refuses to keep.
  EXPECT_EQ(range_validator({200, 1, "", "\"x\"", "Wed, 01 May 2024 10:00:00 GMT"}), "\"x\"");
  EXPECT_EQ(range_validator({200, 1, "", "", ""}), "");
}

// The first instant asked about is due at once, then one per 250 ms: 0 is due, 10 and 249 are not,
// 250 is, 251, 400 and 499 are not, then 500 and 1000 are.
TEST(ProgressPacer, FirstAtOnceThenOnePerInterval) {
  using std::chrono::milliseconds;
  // A default steady_clock time point serves as the start; only the offsets from it matter.
  const std::chrono::steady_clock::time_point start;
  ProgressPacer pacer(milliseconds(250));
  std::vector<int> due_at;
  for (int ms : {0, 10, 249, 250, 251, 400, 499, 500, 1000})
    if (pacer.due(start + milliseconds(ms))) due_at.push_back(ms);
  EXPECT_THAT(due_at, ElementsAre(0, 250, 500, 1000));
}

// The dumped keys come out in alphabetical order with no spaces, and an unknown total becomes
// null; the script passes the same JSON as the detail of a tlx-update-progress event on window.
TEST(DownloadProgress, CompactWithTotalNullWhenUnknown) {
  EXPECT_EQ(download_progress("0.2.7", 5, 10).dump(),
            R"({"received":5,"total":10,"version":"0.2.7"})");
  EXPECT_EQ(announce_progress_script(download_progress("0.2.7", 5, std::nullopt)),
            "window.dispatchEvent(new CustomEvent('tlx-update-progress',{detail:{\"received\":5,"
            "\"total\":null,\"version\":\"0.2.7\"}}))");
}

// Answers each download from a script, and notes the range of every request.
class ScriptedHttp final : public platform::HttpClient {
 public:
  // One scripted reply: the head handed to the sink, the body written in a single piece, and
  // whether the call then fails as a broken connection.
  struct Answer {
    platform::HttpHead head;
    std::string body;
    bool cut = false;  // the connection breaks after the body
  };
  // The download path is not expected to call plain GET, so this one simply fails.
  Result<platform::HttpResponse> get(const std::string&, const std::string&,
                                     const platform::HttpLimits&) override {
    return Error{"not used"};
  }
  // Notes the requested range as start and If-Range value, or a dash for a whole-file request,
  // before taking the next scripted answer; with none left it fails without touching the sink.
  Result<platform::HttpHead> download(const std::string&, const std::string&,
                                      const std::optional<platform::HttpRange>& range,
                                      const platform::HttpLimits&,
                                      platform::HttpBodySink& sink) override {
    ranges.push_back(range ? std::to_string(range->start) + " " + range->if_range : "-");
    if (answers.empty()) return Error{"no answer scripted"};
    Answer answer = answers.front();
    answers.pop_front();
    // The sink gets begin before write, as in a real transfer, and an error from either ends the
    // download with that error.
    if (auto begun = sink.begin(answer.head); !begun) return begun.error();
    if (auto written = sink.write(answer.body); !written) return written.error();
    // A cut answer fails only after its body reached the sink, so those bytes exist when the error
    // comes back.
    if (answer.cut) return Error{"connection reset"};
    return answer.head;
  }
  std::deque<Answer> answers;
  std::vector<std::string> ranges;
};

// Drives download_installer with the scripted client and a temporary folder for the kept files;
// the check passes only the ten bytes 0123456789.
class KeptDownload : public ::testing::Test {
 protected:
  Result<std::string> download(std::string version = "0.2.7") {
    return download_installer(
        http_, "https://u/i", version, {},
        {.folder = dir_.path(), .on_progress = {}, .progress_interval = kProgressInterval}, check_);
  }
  // A 200 head with a known length and an ETag that defaults to the strong validator "v1".
  static platform::HttpHead whole(std::uint64_t length, std::string etag = "\"v1\"") {
    return {200, length, "", std::move(etag), ""};
  }
  // Plants kept bytes and their record under the file names download_installer uses.
  void keep(const std::string& bytes, const PartialRecord& record) {
    dir_.write("update.partial", bytes);
    dir_.write("update.partial.json", partial_record_json(record));
  }
  // True while either kept file remains; the tests expect both gone after a success or a refusal.
  bool kept() const {
    return std::filesystem::exists(dir_.path() / "update.partial") ||
           std::filesystem::exists(dir_.path() / "update.partial.json");
  }

  TempDir dir_;
  ScriptedHttp http_;
  InstallerCheck check_ = [](std::string_view bytes) -> Result<void> {
    if (bytes != "0123456789") return Error{"bad signature"};
    return {};
  };
};

TEST_F(KeptDownload, ACutTransferKeepsWhatCameWithItsRecord) {
  // A 10-byte whole answer cut after 5 bytes leaves those bytes plus a record of version, url,
  // ETag as validator and the head's length.
  http_.answers.push_back({whole(10), "01234", true});
  ASSERT_FALSE(download());
  EXPECT_EQ(read_text(dir_.path() / "update.partial"), "01234");
  EXPECT_EQ(parse_partial_record(read_text(dir_.path() / "update.partial.json")),
            (PartialRecord{"0.2.7", "https://u/i", "\"v1\"", 10}));

  // The next run asks from byte 5 with If-Range "v1", receives the last 5 bytes and joins them
  // into the full installer, after which both kept files are removed.
  http_.answers.push_back({{206, 5, "bytes 5-9/10", "\"v1\"", ""}, "56789"});
  const auto done = download();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, "0123456789");
  EXPECT_THAT(http_.ranges, ElementsAre("-", "5 \"v1\""));
  EXPECT_FALSE(kept());
}

TEST_F(KeptDownload, NothingIsKeptThatALaterRunCouldNotAskAbout) {
  // No validator: no If-Range could ever protect a rest.
  http_.answers.push_back({whole(10, ""), "01234", true});
  ASSERT_FALSE(download());
  EXPECT_FALSE(kept());
  // A body past its stated length is refused, and not kept.
  http_.answers.push_back({whole(10), "0123456789X"});
  const auto overlong = download();
  ASSERT_FALSE(overlong);
  EXPECT_EQ(overlong.error().message, "the download is longer than its stated length");
  EXPECT_FALSE(kept());
  // A body that ends early without an error from the client.
  http_.answers.push_back({whole(10), "01234"});
  const auto short_body = download();
  ASSERT_FALSE(short_body);
  // The message counts the bytes received against the stated length: 5 of 10.
  EXPECT_EQ(short_body.error().message, "the download ended after 5 of 10 bytes");
}

// Kept bytes are set aside and the whole file is requested without a range when the record names
// another version or url, the bytes exceed or already reach its length, or no record exists; the
// fresh download then leaves nothing kept.
TEST_F(KeptDownload, KeptBytesAreUsedOnlyWhenTheyFitTheirRecord) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<PartialRecord> record;
    std::string version;
  };
  const Case cases[] = {
      {"another version", "01234", PartialRecord{"0.2.6", "https://u/i", "\"v1\"", 10}, "0.2.7"},
      {"another address", "01234", PartialRecord{"0.2.7", "https://u/j", "\"v1\"", 10}, "0.2.7"},
      {"longer than its record", "0123456789AB",
       PartialRecord{"0.2.7", "https://u/i", "\"v1\"", 10}, "0.2.7"},
      {"as long as its record", "0123456789", PartialRecord{"0.2.7", "https://u/i", "\"v1\"", 10},
       "0.2.7"},
      {"no record", "01234", std::nullopt, "0.2.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ranges accumulates across cases, so it is cleared before each one.
    http_.ranges.clear();
    dir_.write("update.partial", c.bytes);
    if (c.record) dir_.write("update.partial.json", partial_record_json(*c.record));
    http_.answers.push_back({whole(10), "0123456789"});
    const auto done = download(c.version);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_THAT(http_.ranges, ElementsAre("-"));
    EXPECT_FALSE(kept());
  }
}

// A 503 fails only this attempt: the kept bytes stay as they were for a later run, and the message
// ends with the status text.
TEST_F(KeptDownload, AFailedStatusKeepsTheBytesForLater) {
  keep("01234", {"0.2.7", "https://u/i", "\"v1\"", 10});
  http_.answers.push_back({{503, 0, "", "", ""}, ""});
  const auto failed = download();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Download request failed with status: 503 Service Unavailable");
  EXPECT_EQ(read_text(dir_.path() / "update.partial"), "01234");
}

// Kept 0123X plus the rest 56789 fails the check, so the file is fetched once more without a
// range; the kept pair is dropped either way, and a failing fresh copy reports the check's own
// error.
TEST_F(KeptDownload, AResumedFileThatFailsItsCheckIsFetchedWholeOnceMore) {
  struct Case {
    const char* name;
    std::string fresh;
    bool passes;
  };
  for (const Case& c : {Case{"the fresh one passes", "0123456789", true},
                        Case{"the fresh one fails too", "01234XXXXX", false}}) {
    SCOPED_TRACE(c.name);
    http_.ranges.clear();
    keep("0123X", {"0.2.7", "https://u/i", "\"v1\"", 10});
    http_.answers.push_back({{206, 5, "bytes 5-9/10", "\"v1\"", ""}, "56789"});
    http_.answers.push_back({whole(10), c.fresh});
    const auto done = download();
    EXPECT_EQ(bool(done), c.passes);
    if (!c.passes) {
      EXPECT_EQ(done.error().message, "bad signature");
    }
    EXPECT_THAT(http_.ranges, ElementsAre("5 \"v1\"", "-"));
    EXPECT_FALSE(kept());
  }
}

// The 206 names ETag "v2" against the record's "v1", so it is judged start over and a second,
// rangeless request fetches the new file whole.
TEST_F(KeptDownload, AnAnswerThatDoesNotContinueStartsOverWithoutARange) {
  keep("01234", {"0.2.7", "https://u/i", "\"v1\"", 10});
  http_.answers.push_back({{206, 5, "bytes 5-9/10", "\"v2\"", ""}, "56789"});
  http_.answers.push_back({whole(10, "\"v2\""), "0123456789"});
  const auto done = download();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_THAT(http_.ranges, ElementsAre("5 \"v1\"", "-"));
}

// With 5 bytes kept and 5 received, the callback hears exactly one report, 10 of 10: the kept
// bytes count as received and the end is reported only once.
TEST_F(KeptDownload, ProgressCountsTheKeptBytesAndEndsOnceAtTheTotal) {
  keep("01234", {"0.2.7", "https://u/i", "\"v1\"", 10});
  http_.answers.push_back({{206, 5, "bytes 5-9/10", "\"v1\"", ""}, "56789"});
  std::vector<std::string> heard;
  const auto done = download_installer(
      http_, "https://u/i", "0.2.7", {},
      {.folder = dir_.path(),
       .on_progress =
           [&](const DownloadProgress& progress) {
             heard.push_back(std::to_string(progress.received) + "/" +
                             (progress.total ? std::to_string(*progress.total) : "null"));
           },
       .progress_interval = kProgressInterval},
      check_);
  ASSERT_TRUE(done);
  EXPECT_THAT(heard, ElementsAre("10/10"));
}

}  // namespace
}  // namespace orivane::updates
