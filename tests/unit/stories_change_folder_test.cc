// Choosing and applying a stories folder, with a scripted folder picker and recorded backend stop
// and restart; the folders themselves are real ones in a temporary directory.
#include "stories/change_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/target.h"
#include "stories/resolve_folder.h"
#include "support/temp_dir.h"

namespace orivane::stories {
namespace {

using platform::Path;
using testing::TempDir;

// Stands in for the native dialog: answers from a script and remembers the titles it was shown.
class ScriptedPicker : public platform::FolderPicker {
 public:
  // Each call takes the front queued answer, so a test must queue one answer for each
  // choose_data_folder call it makes.
  Result<std::optional<Path>> pick_folder(std::string_view title) override {
    titles.emplace_back(title);
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  std::deque<Result<std::optional<Path>>> answers;
  std::vector<std::string> titles;
};

// The app's identifier; the app data folder is this name under app_data_root.
constexpr std::string_view kIdentifier = "com.orivane.app";

class PickedFolderTest : public ::testing::Test {
 protected:
  // The data root is a path in the temporary directory that is not created here; the profile
  // folder is.
  PickedFolderTest() {
    folders_.app_data_root = temp_.path() / "data";
    folders_.profile = temp_.make_dir("home");
  }
  // Dereferences app_data_root, so it is meaningful only while the root is set.
  Path app_data() const { return *folders_.app_data_root / kIdentifier; }

  // Stop and restart are only recorded, so tests can check their order and that neither runs on
  // failure.
  Result<void> apply() {
    return apply_data_folder(
        picked_, folders_, kIdentifier, [this] { calls_.push_back("stop"); },
        [this] { calls_.push_back("restart"); });
  }

  TempDir temp_;
  platform::UserFolders folders_;
  PickedFolder picked_;
  ScriptedPicker picker_;
  std::vector<std::string> calls_;
};

TEST_F(PickedFolderTest, ChoiceAnswersExistingThenPathAndHoldsThePreparedFolder) {
  const Path empty = temp_.make_dir("empty");
  const Path library = temp_.make_dir("library");
  // A file at archive/archive.db is what makes this folder answer existing true, unlike the empty
  // one.
  temp_.write("library/archive/archive.db", "x");
  picker_.answers.push_back(std::optional<Path>(empty));
  picker_.answers.push_back(std::optional<Path>(library));

  auto first = choose_data_folder(picker_, picked_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (nlohmann::json{{"existing", false}, {"path", platform::path_text(empty)}}));
  auto second = choose_data_folder(picker_, picked_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (nlohmann::json{{"existing", true}, {"path", platform::path_text(library)}}));

  EXPECT_EQ(picker_.titles, std::vector<std::string>(2, "اختار مكان حفظ القصص"));
  // take hands over the held folder and leaves picked_ empty, as the next line checks.
  EXPECT_EQ(picked_.take(), library) << "the later choice replaces the earlier one";
  EXPECT_FALSE(picked_.holds());
}

TEST_F(PickedFolderTest, FolderNameThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
  if (platform::kTargetOs == platform::TargetOs::kWindows)
    GTEST_SKIP() << "Windows names are UTF-16: no folder name is a byte sequence to repair";
  // The 0xFF byte is not valid UTF-8; the answer must show U+FFFD in its place so dumping the JSON
  // cannot throw, while picked_ keeps the raw name.
  const Path odd = temp_.make_dir("odd\xFF");
  picker_.answers.push_back(std::optional<Path>(odd));
  auto answer = choose_data_folder(picker_, picked_);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->at("path"), platform::path_text(temp_.path() / "odd\uFFFD"));
  EXPECT_NO_THROW((void)answer->dump());
  EXPECT_EQ(picked_.take(), odd) << "the folder itself is held, not its display text";
}

TEST_F(PickedFolderTest, CancelledOrFailedChoiceKeepsTheEarlierFolder) {
  const Path earlier = temp_.make_dir("earlier");
  picked_.put(earlier);
  const Path blocked = temp_.make_dir("blocked");
  // A file named Orivane inside the chosen folder stands where a folder must be made, so that
  // choice fails to prepare.
  temp_.write("blocked/Orivane", "a file where the folder must go");

  picker_.answers.push_back(std::optional<Path>());
  auto cancelled = choose_data_folder(picker_, picked_);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->is_null());

  // A picker error is passed on with its message unchanged.
  picker_.answers.push_back(Error{"not a local folder"});
  auto not_local = choose_data_folder(picker_, picked_);
  ASSERT_FALSE(not_local);
  EXPECT_EQ(not_local.error().message, "not a local folder");

  picker_.answers.push_back(std::optional<Path>(blocked));
  auto unusable = choose_data_folder(picker_, picked_);
  ASSERT_FALSE(unusable);
  EXPECT_TRUE(unusable.error().message.starts_with("تعذّر إنشاء المجلد "));

  // None of the cancelled, failed or unusable choices replaced the folder put before them.
  EXPECT_EQ(picked_.take(), earlier);
}

TEST_F(PickedFolderTest, ApplyRemembersTheFolderThenStopsAndRestarts) {
  const Path chosen = temp_.make_dir("my stories");
  picked_.put(chosen);
  ASSERT_TRUE(apply());
  EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "restart"}));
  EXPECT_FALSE(picked_.holds());
  // apply records the choice as path text in data_dir.txt under the app data folder, and
  // resolve_data_dir reads the same folder back from there.
  EXPECT_EQ(testing::read_text(app_data() / "data_dir.txt"), platform::path_text(chosen));
  auto resolved = resolve_data_dir(app_data(), folders_);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, chosen);

  // The first apply emptied picked_, so a second one fails before calling stop.
  auto again = apply();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "no folder was picked");
  EXPECT_EQ(calls_.size(), 2u) << "nothing is stopped for an empty apply";
}

TEST_F(PickedFolderTest, FailedApplyDropsTheChoiceAndLeavesTheBackendRunning) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;  // empty: an OS error text
  };
  const Case cases[] = {
      {"data root unknown", [this] { folders_.app_data_root.reset(); }, "unknown path"},
      {"data folder blocked by a file",
       [this] { folders_.app_data_root = temp_.write("root-file", "x"); }, ""},
      {"data_dir.txt is a folder",
       [this] { temp_.make_dir("data/com.orivane.app/data_dir.txt/x"); }, ""},
  };
  for (const auto& c : cases) {
    // Each case starts from an absent data folder so earlier cases leave nothing behind; arrange
    // then breaks one thing.
    folders_.app_data_root = temp_.path() / "data";
    std::filesystem::remove_all(temp_.path() / "data");
    c.arrange();
    picked_.put(temp_.make_dir("chosen"));
    auto applied = apply();
    ASSERT_FALSE(applied) << c.name;
    // An empty expected message means the failure comes from the system, recognised by the " (os
    // error " text in it.
    if (c.message.empty()) {
      EXPECT_NE(applied.error().message.find(" (os error "), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(applied.error().message, c.message) << c.name;
    }
    // The failure comes before stop, so the backend is never stopped or restarted.
    EXPECT_TRUE(calls_.empty()) << c.name;
    // A failed apply still drops the choice, so the next apply reports that no folder was picked.
    EXPECT_FALSE(picked_.holds()) << c.name;
    EXPECT_EQ(apply().error().message, "no folder was picked") << c.name;
  }
}

}  // namespace
}  // namespace orivane::stories
