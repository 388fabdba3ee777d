// The installer's download against a real HTTPS server on 127.0.0.1 that paces, cuts and ranges
// its answers: the progress the page hears, and a cut-off download taken up again by the next run.
#include <gmock/gmock.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "helpers/update_fixtures.h"
#include "platform/http.h"
#include "updates/updater.h"

namespace orivane::updates {
namespace {

using orivane::testing::MinisignKeys;
using orivane::testing::read_text;
using orivane::testing::TempDir;
using orivane::testing::UpdateServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Half of this, 150000, is where "cut" downloads stop, and it is the figure seen in the server's
// sent records.
constexpr size_t kInstallerBytes = 300000;
// Every progress event the page gets starts with this text, followed by "{detail:" and the
// progress JSON.
constexpr char kProgressPrefix[] = "window.dispatchEvent(new CustomEvent('tlx-update-progress',";

// Each seed gives its own fixed bytes, so every test can rebuild what it expects to receive; each
// byte is the low 8 bits of one generator output.
std::string random_bytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

class UpdateResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir_ = new TempDir;
    server_ = new UpdateServer;
    keys_ = new MinisignKeys(*keys_dir_, "release");
  }
  static void TearDownTestSuite() {
    delete keys_;
    delete server_;
    delete keys_dir_;
  }

  // The logs folder is made for update.log; these tests use home_ itself as temp_root.
  void SetUp() override {
    ASSERT_TRUE(server_->ready());
    home_.make_dir("data/com.orivane.app/logs");
  }

  // Serves `bytes` as NAME, signed for `version`, and a manifest NAME-VERSION.json pointing at
  // /serve/MODES/NAME; answers the manifest's path.
  std::string publish(const std::string& name, const std::string& bytes, const std::string& modes,
                      const std::string& version = "0.2.7") {
    // The trusted comment carries only the version, which require_signed_version needs.
    const auto file = server_->put(name, bytes);
    const std::string signature = keys_->sign(file, "version:" + version);
    const nlohmann::json manifest = {{"version", version},
                                     {"platforms",
                                      {{"linux-x86_64",
                                        {{"url", server_->url(download_path(name, modes))},
                                         {"signature", platform::encode_base64(signature)}}}}}};
    // The manifest name includes the version, so publishing the same NAME for 0.2.8 keeps the
    // 0.2.7 manifest while the served file is replaced.
    server_->put(name + "-" + version + ".json", manifest.dump());
    return "/files/" + name + "-" + version + ".json";
  }
  // The modes string becomes part of the path, so the server's sent records are kept apart for
  // each NAME and modes pair.
  static std::string download_path(const std::string& name, const std::string& modes) {
    return "/serve/" + modes + "/" + name;
  }

  // Unlike the release tests, every script is kept here, progress included, and deliver_progress
  // records the JSON the listeners are handed.
  UpdateContext context(const std::string& endpoint_path) {
    return UpdateContext{
        .config = {.endpoint = server_->url(endpoint_path),
                   .pubkey_base64 = keys_->public_key_base64(),
                   .current_version = "0.2.6",
                   .require_signed_version = true,
                   .allow_downgrades = false,
                   .install_mode = "passive"},
        .user_folders = {.profile = {}, .documents = {}, .app_data_root = home_.path() / "data"},
        .identifier = "com.orivane.app",
        .http = *http_,
        .found = found_,
        .ready = ready_,
        .evaluate_in_main =
            [this](std::string script) {
              // One mutex guards both lists because the two callbacks may be called from different
              // threads.
              std::lock_guard lock(mutex_);
              scripts_.push_back(std::move(script));
            },
        .product_name = "Orivane",
        .temp_root = home_.path(),
        .shell_arguments = {},
        .system_root = {},
        .bounds = {},
        .deliver_news = {},
        .deliver_progress =
            [this](const nlohmann::json& progress) {
              std::lock_guard lock(mutex_);
              delivered_.push_back(progress);
            },
    };
  }

  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<nlohmann::json> delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  void forget_events() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    delivered_.clear();
  }

  platform::Path app_data() const { return home_.path() / "data/com.orivane.app"; }
  // Either file left behind counts as kept bytes.
  bool partial_kept() const {
    return std::filesystem::exists(app_data() / "update.partial") ||
           std::filesystem::exists(app_data() / "update.partial.json");
  }
  // Taking the release empties ready_, so the next check starts from nothing ready; "" means no
  // release was held.
  std::string ready_installer() {
    auto taken = ready_.take();
    return taken ? taken->installer : "";
  }

  // Runs a check whose download is cut half way: it fails and keeps the first half.
  void cut_first_run(const std::string& endpoint, const std::string& served_as) {
    auto ctx = context(endpoint);
    const Result<void> cut = check_for_update(ctx);
    ASSERT_FALSE(cut);
    ASSERT_EQ(std::filesystem::file_size(app_data() / "update.partial"), kInstallerBytes / 2);
    const auto record = nlohmann::json::parse(read_text(app_data() / "update.partial.json"));
    EXPECT_EQ(record["version"], "0.2.7");
    EXPECT_EQ(record["url"], server_->url(served_as));
    EXPECT_EQ(record["length"], kInstallerBytes);
    EXPECT_THAT(record["validator"].get<std::string>(), ::testing::StartsWith("\""));
    EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
    forget_events();
  }

  static inline TempDir* keys_dir_ = nullptr;
  static inline UpdateServer* server_ = nullptr;
  static inline MinisignKeys* keys_ = nullptr;

  TempDir home_;
  std::unique_ptr<platform::HttpClient> http_ =
      platform::make_http_client(updater_http_options("0.2.6", server_->ca_file()));
  FoundUpdate found_;
  ReadyUpdate ready_;
  std::mutex mutex_;
  std::vector<std::string> scripts_;
  std::vector<nlohmann::json> delivered_;
};

TEST_F(UpdateResume, ASlowDownloadReportsRisingProgressEndingAtTheTotal) {
  const std::string installer = random_bytes(kInstallerBytes, 1);
  auto ctx = context(publish("slow", installer, "slow"));
  ASSERT_TRUE(check_for_update(ctx));
  EXPECT_EQ(ready_installer(), installer);

  // The window events come between "ready" false and "ready" true, and say what the listeners
  // are handed.
  const std::vector<std::string> all = scripts();
  ASSERT_GE(all.size(), 4u);
  EXPECT_THAT(all.front(), HasSubstr("\"ready\":false"));
  EXPECT_THAT(all.back(), HasSubstr("\"ready\":true"));
  // Drops the first and last scripts, the "ready" false and true events, leaving only the progress
  // events.
  const std::vector<std::string> progress(all.begin() + 1, all.end() - 1);
  const std::vector<nlohmann::json> heard = delivered();
  ASSERT_EQ(progress.size(), heard.size());
  // Paced: several events over the two seconds of the body, far fewer than its pieces allow.
  EXPECT_GE(heard.size(), 3u);
  EXPECT_LE(heard.size(), 21u);
  std::uint64_t last = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    // Each window script embeds exactly the JSON the progress listener received.
    EXPECT_EQ(progress[i], kProgressPrefix + std::string("{detail:") + heard[i].dump() + "}))");
    EXPECT_EQ(heard[i]["version"], "0.2.7");
    EXPECT_EQ(heard[i]["total"], kInstallerBytes);
    const auto received = heard[i]["received"].get<std::uint64_t>();
    EXPECT_GT(received, last) << "event " << i;
    last = received;
  }
  EXPECT_EQ(progress.back(),
            "window.dispatchEvent(new CustomEvent('tlx-update-progress',{detail:{\"received\":"
            "300000,\"total\":300000,\"version\":\"0.2.7\"}}))");
  EXPECT_FALSE(partial_kept()) << "a verified download leaves nothing behind";
}

// The second run resumes from the kept half instead of starting over.
TEST_F(UpdateResume, ACutDownloadIsFinishedByTheNextRunWithOnlyTheRest) {
  const std::string installer = random_bytes(kInstallerBytes, 2);
  const std::string endpoint = publish("cut", installer, "cut");
  const std::string served_as = download_path("cut", "cut");
  cut_first_run(endpoint, served_as);

  auto ctx = context(endpoint);
  const Result<void> resumed = check_for_update(ctx);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(ready_installer(), installer);
  // The server sent half, then exactly the other half.
  EXPECT_THAT(server_->sent_for(served_as),
              ElementsAre("-\t200\t150000", "bytes=150000-\t206\t150000"));
  const std::vector<nlohmann::json> heard = delivered();
  ASSERT_FALSE(heard.empty());
  // The first progress event already counts the kept half, so received starts above 150000.
  EXPECT_GT(heard.front()["received"].get<std::uint64_t>(), kInstallerBytes / 2);
  EXPECT_EQ(heard.back()["received"], kInstallerBytes);
  EXPECT_FALSE(partial_kept());
}

TEST_F(UpdateResume, AServerThatDoesNotContinueTheKeptBytesGivesAFreshDownload) {
  struct Case {
    const char* name;
    std::string modes;
    // Run between the cut and the next check.
    std::function<std::string(const std::string& name)> change;
    std::vector<std::string> sent;
  };
  const std::string changed = random_bytes(kInstallerBytes, 4);
  // The cases: the server ignores Range and sends everything; the file changes so its ETag
  // differs; and the resumed rest is altered, so the joined file fails and is fetched again in
  // full without a range.
  const Case cases[] = {
      {"ranges ignored", "cut,norange", nullptr, {"-\t200\t150000", "bytes=150000-\t200\t300000"}},
      {"another validator",
       "cut",
       [&](const std::string& name) {
         // Same version and address, new bytes and signature: the ETag changes with the bytes.
         publish(name, changed, "cut");
         return changed;
       },
       {"-\t200\t150000", "bytes=150000-\t200\t300000"}},
      {"a tampered rest",
       "cut,tamper",
       nullptr,
       {"-\t200\t150000", "bytes=150000-\t206\t150000", "-\t200\t300000"}},
  };
  // Each case uses its own seed and file name so no case sees another case's kept bytes or sent
  // records.
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "fresh-" + std::to_string(seed);
    std::string installer = random_bytes(kInstallerBytes, seed++);
    const std::string endpoint = publish(name, installer, c.modes);
    const std::string served_as = download_path(name, c.modes);
    cut_first_run(endpoint, served_as);
    // change answers the bytes the next run must end up with.
    if (c.change) installer = c.change(name);

    std::filesystem::remove(app_data() / "logs/update.log");
    auto ctx = context(endpoint);
    const Result<void> result = check_for_update(ctx);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(ready_installer(), installer);
    EXPECT_THAT(server_->sent_for(served_as), ::testing::ElementsAreArray(c.sent));
    EXPECT_FALSE(partial_kept());
    // The run ends as any good run does.
    EXPECT_THAT(read_text(app_data() / "logs/update.log"),
                ::testing::EndsWith("] version 0.2.7 downloaded\n"));
  }
}

// The new release is served under another path and must not reuse the old release's kept half.
TEST_F(UpdateResume, ANewVersionDropsTheKeptBytesOfTheOldOne) {
  const std::string old_installer = random_bytes(kInstallerBytes, 20);
  cut_first_run(publish("version", old_installer, "cut"), download_path("version", "cut"));

  const std::string installer = random_bytes(kInstallerBytes, 21);
  auto ctx = context(publish("version", installer, "cut,next", "0.2.8"));
  // The new release's own first answer is cut: what is kept now is its half, not the old one's.
  ASSERT_FALSE(check_for_update(ctx));
  const auto record = nlohmann::json::parse(read_text(app_data() / "update.partial.json"));
  EXPECT_EQ(record["version"], "0.2.8");
  EXPECT_EQ(read_text(app_data() / "update.partial"), installer.substr(0, kInstallerBytes / 2));
  // A single request with no Range header: the 0.2.7 bytes were dropped rather than resumed.
  EXPECT_THAT(server_->sent_for(download_path("version", "cut,next")),
              ElementsAre("-\t200\t150000"));

  // The next run finishes the 0.2.8 download from its own kept half.
  ASSERT_TRUE(check_for_update(ctx));
  EXPECT_EQ(ready_installer(), installer);
  EXPECT_FALSE(partial_kept());
}

TEST_F(UpdateResume, AFileThatFailsItsSignatureIsRefusedAndNotKept) {
  // The file on the server changes after the cut and no longer matches its signature: the whole
  // new file comes (its ETag is another), is refused, and nothing is kept for the next run.
  const std::string installer = random_bytes(kInstallerBytes, 30);
  const std::string endpoint = publish("bad", installer, "cut");
  const std::string served_as = download_path("bad", "cut");
  cut_first_run(endpoint, served_as);
  // The replacement has the same length but other bytes, so its ETag differs and the server
  // answers the resume with the whole file.
  server_->put("bad", random_bytes(kInstallerBytes, 31));

  auto ctx = context(endpoint);
  const Result<void> result = check_for_update(ctx);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "the update signature does not match the downloaded file");
  EXPECT_THAT(server_->sent_for(served_as),
              ElementsAre("-\t200\t150000", "bytes=150000-\t200\t300000"));
  EXPECT_EQ(update_ready(found_, ready_).dump(), "null");
  EXPECT_FALSE(partial_kept());
}

}  // namespace
}  // namespace orivane::updates
