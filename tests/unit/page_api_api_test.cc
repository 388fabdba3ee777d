// The page API's operations through the real command table and dispatcher, with a fake window at
// the seam: what each answers, what it refuses, and that the description grants exactly the
// default sets.
#include "page_api/api.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "page_api/messages.h"
#include "page_api/events.h"
#include "page_api/path.h"
#include "app/bridge.h"
#include "app/messages.h"
#include "app/permissions.h"
#include "page_api/menus.h"
#include "page_api/resources.h"
#include "platform/image_decode.h"

namespace orivane::page_api {
namespace {

using app::AppDescription;
using app::load_app_description;

using nlohmann::json;
using platform::ui::MonitorReading;
using platform::ui::PixelRect;
using platform::ui::WindowReadings;

// A function-local static, loaded on first use and shared by every test. The dereference relies on
// the description loading.
const AppDescription& compiled() {
  static const AppDescription description = *load_app_description();
  return description;
}

// The window that the handlers reach through the context's lookup. It answers with whatever
// readings the test set and counts each toggle.
class FakeWindow final : public PageWindow {
 public:
  std::optional<WindowReadings> read_window() override { return readings; }
  void toggle_maximize() override { ++maximize_toggles; }
  // Always reports success, so a refused developer-tools call can only come from the
  // registration's setting.
  bool toggle_developer_tools() override {
    ++developer_tools_toggles;
    return true;
  }

  WindowReadings readings;
  int maximize_toggles = 0;
  int developer_tools_toggles = 0;
};

class PageApi : public ::testing::Test {
 protected:
  // The developer-tools test calls this a second time with true, and its later call then succeeds,
  // so that registration is the one reached.
  void make(bool developer_tools) {
    // The lookup lambda reads window_present_ on every call, so a test can remove the window after
    // registration. "/home/writer" is the directory that path_resolve resolves against.
    register_page_api(dispatcher_, PageApiContext{compiled().identity.product_name, compiled().identity.version,
                                 compiled().identity.identifier, &events_,
                                                  [this] { return window_present_ ? &window_ : nullptr; },
                                                  "/home/writer", developer_tools});
  }
  void SetUp() override { make(false); }

  // The answer is captured only if the handler replies before dispatch returns. Otherwise the
  // expectation fails and the call reads as the "no answer" error.
  CommandResult call(std::string_view name, const json& args = nullptr) {
    std::optional<CommandResult> answer;
    dispatcher_.dispatch(name, args, [&](CommandResult result) { answer = std::move(result); });
    EXPECT_TRUE(answer) << name;  // every operation answers at once, on the calling thread
    return answer.value_or(Error{"no answer"});
  }

  // Declaration order sets construction order: dispatcher_ is built from workers_, and events_
  // pushes into scripts_, so each must come after what it uses.
  WorkerPool workers_{1};
  Dispatcher dispatcher_{compiled().commands, workers_};
  std::vector<std::string> scripts_;
  // Every emitted event becomes a delivery script collected here, so tests read exactly the script
  // the page would run.
  PageEvents events_{[this](std::string script) { scripts_.push_back(std::move(script)); }};
  FakeWindow window_;
  bool window_present_ = true;
};

// For each table row, the name must be known and read its arguments. A call with null arguments
// may be refused, but never as a missing command. There must also be one allow- and one deny-
// entry that grants or denies only this name, for example "allow-path-join" with allow
// {"path_join"}.
TEST_F(PageApi, EveryOperationIsARowWithAHandlerAndItsOwnPermissionEntries) {
  for (const Operation& operation : operations()) {
    const std::string name(operation.name);
    EXPECT_TRUE(dispatcher_.knows(name)) << name;
    EXPECT_TRUE(dispatcher_.reads_arguments(name)) << name;
    auto answer = call(name);
    if (!answer) {
      EXPECT_NE(answer.error().message, missing_command_message(name)) << name;
    }
    std::string dashed = name;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    // Exactly 2 entries are expected. A missing identifier, or a duplicated one, changes the
    // count.
    int entries = 0;
    for (const auto& entry : compiled().permissions) {
      if (entry.identifier == "allow-" + dashed && entry.allow == std::vector<std::string>{name})
        ++entries;
      if (entry.identifier == "deny-" + dashed && entry.deny == std::vector<std::string>{name})
        ++entries;
    }
    EXPECT_EQ(entries, 2) << name;
  }
}

// docs/page-api.md carries the index the table makes; a new row shows here until it is copied.
TEST(PageApiDocs, TheOperationIndexIsTheTables) {
  std::ifstream file(std::string(ORIVANE_SOURCE_DIR) + "/docs/page-api.md");
  std::stringstream read;
  read << file.rdbuf();
  const std::string text = read.str();
  const std::string begin = "<!-- operation index, made from the table by operation_index_markdown -->\n";
  const std::string end = "<!-- end of the operation index -->";
  // Uses the first occurrence of each marker and compares only the text between them.
  const auto from = text.find(begin);
  const auto to = text.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), operation_index_markdown())
      << "docs/page-api.md's operation index should read:\n" << operation_index_markdown();
}

// docs/page-api.md's table of bounds and refusals names every text the page API and the bridge
// refuse a call with, as the code writes it (with <name>, <id> and the like for what varies).
TEST(PageApiDocs, TheRefusalTableNamesEveryRefusalText) {
  std::ifstream file(std::string(ORIVANE_SOURCE_DIR) + "/docs/page-api.md");
  std::stringstream read;
  read << file.rdbuf();
  const std::string docs = read.str();
  // `text` with each sample value written as its placeholder, in order.
  const auto written = [](std::string text,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
    std::size_t from = 0;
    for (const auto& [sample, placeholder] : parts) {
      from = text.find(sample, from);
      if (from == std::string::npos) return std::string("(no ") + std::string(sample) + ")";
      text.replace(from, sample.size(), placeholder);
      from += placeholder.size();
    }
    return text;
  };
  // For image_over_budget_message, 33554432 gets no placeholder, so whatever the code writes for
  // it must appear in the docs as it stands.
  const std::vector<std::string> texts = {
      refused_command_message("<name>"),
      missing_command_message("<name>"),
      std::string(app::kMalformedCallMessage),
      std::string(app::kBridgeUnavailableMessage),
      written(app::oversized_arguments_message("x", app::kMaxCallArgumentsBytes), {{"x", "<name>"}}),
      invalid_argument_message("<name>", "<member>"),
      written(no_resource_message(7), {{"7", "<id>"}}),
      written(wrong_resource_kind_message(7, "menu"), {{"7", "<id>"}, {"menu", "<kind>"}}),
      too_many_resources_message(PageResources::kMaxLive),
      invalid_event_name_message("<name>"),
      shell_event_message("<name>"),
      std::string(kTooManyListenersMessage),
      std::string(kPayloadTooLargeMessage),
      written(platform::image_too_large_message(5000, 300), {{"5000", "<w>"}, {"300", "<h>"}}),
      std::string(platform::kNotAnImageMessage),
      written(rgba_size_message(2, 3, 5), {{"2", "<w>"}, {"3", "<h>"}, {"24", "<n>"}, {"5", "<m>"}}),
      written(image_over_budget_message(5000, 300, 33554432, 77),
              {{"5000", "<w>"}, {"300", "<h>"}, {"77", "<n>"}}),
      too_many_menu_items_message(kMaxMenuItems),
      menu_too_deep_message(kMaxMenuDepth),
      duplicate_menu_item_message("<id>"),
      no_menu_item_message("<id>"),
      std::string(kNoWindowMessage),
      std::string(kDeveloperToolsOffMessage),
      std::string(kNoTrayMessage),
      std::string(kTrayImageNotShownMessage),
  };
  // Each text must appear between backticks, so a mention without them does not count.
  for (const std::string& text : texts)
    EXPECT_NE(docs.find("`" + text + "`"), std::string::npos) << text;
}

TEST_F(PageApi, AppReadsTheIdentity) {
  EXPECT_EQ(*call("app_name"), json("Orivane"));
  EXPECT_EQ(*call("app_version"), json(compiled().identity.version));
  EXPECT_EQ(*call("app_identifier"), json("com.orivane.app"));
}

// The page's arguments reach the path rules of the system the program runs on.
TEST_F(PageApi, PathOperationsReadTheirArguments) {
  using path_rules::kSystemStyle;
  // Expected values come from path_rules in the system's own style, so these checks hold on each
  // system.
  EXPECT_EQ(*call("path_join", {{"paths", {"a", "b", "..", "c.txt"}}}),
            json(path_rules::join(kSystemStyle, {"a", "b", "..", "c.txt"})));
  EXPECT_EQ(*call("path_basename", {{"path", "/x/y.txt"}, {"suffix", ".txt"}}), json("y"));
  EXPECT_EQ(*call("path_basename", {{"path", "/x/y.txt"}}), json("y.txt"));
  EXPECT_EQ(*call("path_extname", {{"path", "a/b.md"}}), json(".md"));
  EXPECT_EQ(*call("path_is_absolute", {{"path", "relative"}}), json(false));
  EXPECT_EQ(*call("path_sep"), json(path_rules::separator(kSystemStyle)));
  EXPECT_EQ(*call("path_delimiter"), json(path_rules::delimiter(kSystemStyle)));
  EXPECT_EQ(*call("path_resolve", {{"paths", {"notes"}}}),
            json(path_rules::resolve(kSystemStyle, {"notes"}, "/home/writer")));
}

TEST_F(PageApi, ArgumentsOfTheWrongKindAreRefusedWithTheirName) {
  struct Case {
    const char* operation;
    json args;
    const char* argument;
  };
  // The cases are null arguments, a string for an array, a mixed array, a nested array, a number
  // for a string, a bad optional member, a null event name, a string id, and an array as the whole
  // arguments. Each refusal names the operation and the argument.
  for (const Case& c : {Case{"path_join", nullptr, "paths"},
                        Case{"path_join", {{"paths", "a/b"}}, "paths"},
                        Case{"path_join", {{"paths", {"a", 1}}}, "paths"},
                        Case{"path_resolve", {{"paths", json::array({json::array()})}}, "paths"},
                        Case{"path_normalize", {{"path", 5}}, "path"},
                        Case{"path_basename", {{"path", "a"}, {"suffix", 1}}, "suffix"},
                        Case{"event_listen", {{"event", nullptr}}, "event"},
                        Case{"event_unlisten", {{"id", "1"}}, "id"},
                        Case{"event_emit", json::array({"x"}), "event"}}) {
    auto answer = call(c.operation, c.args);
    ASSERT_FALSE(answer) << c.operation << " " << c.args.dump();
    EXPECT_EQ(answer.error().message, invalid_argument_message(c.operation, c.argument));
  }
  // A join of more parts than any path has is refused rather than worked through.
  EXPECT_FALSE(call("path_join", {{"paths", std::vector<std::string>(257, "a")}}));
  EXPECT_TRUE(call("path_join", {{"paths", std::vector<std::string>(256, "a")}}));
}

TEST_F(PageApi, WindowReadsAnswerPhysicalPixelsWithTheScaleFactor) {
  WindowReadings& r = window_.readings;
  // The readings are physical pixels. The answers pass them through unchanged, next to the scale
  // factor of 2, rather than dividing them.
  r.inner = PixelRect{20, 60, 2732, 1640};
  r.outer = PixelRect{10, 10, 2752, 1700};
  r.scale_factor = 2;
  r.current_monitor = MonitorReading{"DELL U2720Q", PixelRect{0, 0, 3840, 2160}, 2};
  // The second monitor has an empty name. Only the count of monitors is checked below.
  r.monitors = {*r.current_monitor, MonitorReading{"", PixelRect{3840, 0, 1920, 1080}, 1}};
  r.maximized = true;
  // A title outside ASCII must come back byte for byte.
  r.title = "Orivane — قصص";
  r.theme = platform::ui::Theme::kDark;

  EXPECT_EQ(*call("window_inner_size"), (json{{"width", 2732}, {"height", 1640}, {"scaleFactor", 2.0}}));
  EXPECT_EQ(*call("window_outer_position"), (json{{"x", 10}, {"y", 10}, {"scaleFactor", 2.0}}));
  EXPECT_EQ(*call("window_scale_factor"), json(2.0));
  EXPECT_EQ(*call("window_current_monitor"),
            (json{{"name", "DELL U2720Q"},
                  {"size", {{"width", 3840}, {"height", 2160}}},
                  {"position", {{"x", 0}, {"y", 0}}},
                  {"scaleFactor", 2.0}}));
  EXPECT_EQ(*call("window_primary_monitor"), json(nullptr));  // the system named none
  EXPECT_EQ(call("window_available_monitors")->size(), 2u);
  EXPECT_EQ(*call("window_is_maximized"), json(true));
  EXPECT_EQ(*call("window_is_minimized"), json(false));
  EXPECT_EQ(*call("window_title"), json("Orivane — قصص"));
  EXPECT_EQ(*call("window_theme"), json("dark"));
}

// With the lookup returning nullptr, both reads and toggles refuse with kNoWindowMessage before
// reaching any window.
TEST_F(PageApi, WithoutAWindowReadsAndTogglesSaySo) {
  window_present_ = false;
  for (const char* name : {"window_inner_size", "window_title", "window_toggle_maximize"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().message, kNoWindowMessage);
  }
}

TEST_F(PageApi, TheMaximiseToggleReachesTheWindow) {
  EXPECT_EQ(*call("window_toggle_maximize"), json(nullptr));
  EXPECT_EQ(*call("window_toggle_maximize"), json(nullptr));
  EXPECT_EQ(window_.maximize_toggles, 2);
}

// SetUp registered with developer tools off. The refusal comes before the window is touched, so
// the toggle count stays 0.
TEST_F(PageApi, DeveloperToolsOpenOnlyInABuildConfiguredWithThem) {
  auto refused = call("window_toggle_devtools");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kDeveloperToolsOffMessage);
  EXPECT_EQ(window_.developer_tools_toggles, 0);

  make(true);
  EXPECT_TRUE(call("window_toggle_devtools"));
  EXPECT_EQ(window_.developer_tools_toggles, 1);
}

// The delivery script lists the ids of every listener of the emitted name, in registration order.
// The "other" listener never appears.
TEST_F(PageApi, EventsTravelFromEmitToTheListenersOfTheirName) {
  const json first = *call("event_listen", {{"event", "story-saved"}});
  const json second = *call("event_once", {{"event", "story-saved"}});
  (void)*call("event_listen", {{"event", "other"}});
  ASSERT_TRUE(first.is_number_unsigned() && second.is_number_unsigned());
  EXPECT_TRUE(call("event_emit", {{"event", "story-saved"}, {"payload", {{"id", 7}}}}));
  ASSERT_EQ(scripts_.size(), 1u);
  // The script first checks that window.__orivaneEvent exists, so it does nothing on a page that
  // has not installed it.
  EXPECT_EQ(scripts_[0], "window.__orivaneEvent&&window.__orivaneEvent(\"story-saved\",{\"id\":7},[" +
                             first.dump() + "," + second.dump() + "])");
  // The once listener has gone; the other stays until unlistened.
  EXPECT_TRUE(call("event_emit", {{"event", "story-saved"}}));
  EXPECT_EQ(scripts_.back(), "window.__orivaneEvent&&window.__orivaneEvent(\"story-saved\",null,[" +
                                 first.dump() + "])");
  // With first unlistened and the once listener gone, nothing listens to "story-saved". The emit
  // still succeeds but adds no script, so the count stays 2.
  EXPECT_TRUE(call("event_unlisten", {{"id", first}}));
  EXPECT_TRUE(call("event_emit", {{"event", "story-saved"}}));
  EXPECT_EQ(scripts_.size(), 2u);
}

// What the page emits becomes part of a script: however the payload or the name is written, it
// stays data.
TEST_F(PageApi, EmittedTextStaysDataInTheDeliveryScript) {
  (void)*call("event_listen", {{"event", "x"}});
  EXPECT_TRUE(call("event_emit", {{"event", "x"}, {"payload", "</script>\"');alert(1)//\u2028ب"}}));
  ASSERT_EQ(scripts_.size(), 1u);
  EXPECT_NE(scripts_[0].find(R"("</script>\"');alert(1)//\u2028\u0628")"), std::string::npos)
      << scripts_[0];
  // A name holding a quote and parentheses is refused as an invalid event name, and no script is
  // produced.
  auto refused = call("event_emit", {{"event", "x\");alert(1)//"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(scripts_.size(), 1u);
}

}  // namespace
}  // namespace orivane::page_api
