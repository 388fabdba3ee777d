#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "app/bridge.h"
#include "page_api/dispatcher.h"
#include "app/messages.h"
#include "page_api/messages.h"

namespace orivane::page_api {
namespace {

using app::AppDescription;
using app::load_app_description;
using app::PermissionModel;
using app::CommandBridge;
using app::PageCall;
using app::parse_page_call;
using app::reply_message;
using app::kMalformedCallMessage;
using app::kMaxCallArgumentsBytes;

using nlohmann::json;

const std::vector<CommandDefinition> kTable = {{"sync_command", false}, {"async_command", true}};

// The outcome of one dispatch, waited for however the command ran.
struct Outcome {
  CommandResult result = Error{"never answered"};
  std::thread::id thread;
};

Outcome run(const Dispatcher& dispatcher, std::string_view name) {
  std::promise<Outcome> answered;
  dispatcher.dispatch(name, [&](CommandResult result) {
    answered.set_value(Outcome{std::move(result), std::this_thread::get_id()});
  });
  return answered.get_future().get();
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    dispatcher_.set_handler("sync_command", [this] {
      ++sync_runs_;
      return CommandResult(json{{"ran", "sync"}});
    });
    dispatcher_.set_handler("async_command", [] { return CommandResult(json(nullptr)); });
    // Outside the table: never reachable, whatever a page asks.
    dispatcher_.set_handler("extra_command", [] { return CommandResult(json("reached")); });
  }

  WorkerPool workers_{2};
  Dispatcher dispatcher_{kTable, workers_};
  int sync_runs_ = 0;
};

TEST_F(DispatcherTest, RunsSynchronousCommandsOnTheCallingThreadBeforeReturning) {
  bool answered = false;
  dispatcher_.dispatch("sync_command", [&](CommandResult result) {
    answered = true;
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, json({{"ran", "sync"}}));
  });
  EXPECT_TRUE(answered);
}

TEST_F(DispatcherTest, RunsAsynchronousCommandsOnAWorker) {
  Outcome outcome = run(dispatcher_, "async_command");
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(*outcome.result, json(nullptr));
  EXPECT_NE(outcome.thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, RejectsNamesOutsideTheTableWithoutRunningAnything) {
  for (const char* name : {"extra_command", "Sync_command", "sync_command ", "", "sync"}) {
    Outcome outcome = run(dispatcher_, name);
    ASSERT_FALSE(outcome.result) << name;
    EXPECT_EQ(outcome.result.error().message, "command " + std::string(name) + " not found");
  }
  EXPECT_EQ(sync_runs_, 0);
}

TEST_F(DispatcherTest, AThrowingHandlerAnswersWithItsText) {
  dispatcher_.set_handler("async_command",
                          []() -> CommandResult { throw std::runtime_error("broken"); });
  Outcome outcome = run(dispatcher_, "async_command");
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().message, "broken");
}

TEST(WorkerPool, ASlowTaskDoesNotHoldBackTheOthers) {
  WorkerPool workers(2);
  std::promise<void> release_slow;
  std::promise<void> quick_done;
  workers.post([&] { release_slow.get_future().wait(); });
  workers.post([&] { quick_done.set_value(); });
  quick_done.get_future().wait();  // would never return with one worker stuck
  release_slow.set_value();
}

// The bridge: which frame asked, from which page, for what.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    dispatcher_.set_handler("choose_data_folder", [this] {
      ++runs_;
      return CommandResult(json(nullptr));
    });
  }

  std::string call(const char* window, const char* window_url, const char* frame_origin,
                   const char* command) {
    std::promise<std::string> answered;
    bridge_.handle(window, window_url, PageCall{command, frame_origin, nullptr, {}},
                   /*studio_port=*/8765,
                   [&](CommandResult result) { answered.set_value(reply_message(result)); });
    return answered.get_future().get();
  }

  AppDescription description_ = *load_app_description();
  PermissionModel permissions_{description_};
  WorkerPool workers_{1};
  Dispatcher dispatcher_{description_.commands, workers_};
  CommandBridge bridge_{permissions_, dispatcher_};
  int runs_ = 0;
};

TEST_F(BridgeTest, AnswersFramesOfThePageShown) {
  EXPECT_EQ(call("main", "orivane://app/index.html", "orivane://app", "choose_data_folder"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(call("main", "http://127.0.0.1:8765/studio.html?t=x", "http://127.0.0.1:8765",
                 "choose_data_folder"),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(runs_, 2);
}

TEST_F(BridgeTest, RefusesWithoutRunningTheCommand) {
  struct Case {
    const char* window;
    const char* window_url;
    const char* frame_origin;
  };
  for (const Case& c : {
           // A frame of another origin inside the studio.
           Case{"main", "http://127.0.0.1:8765/studio.html", "http://localhost:8765"},
           Case{"main", "http://127.0.0.1:8765/studio.html", "http://127.0.0.1:8766"},
           Case{"main", "http://127.0.0.1:8765/studio.html", "null"},
           // The studio's own frame, but the page itself may call nothing.
           Case{"main", "http://localhost:8765/studio.html", "http://localhost:8765"},
           // Another local port than the one the backend announced.
           Case{"main", "http://127.0.0.1:8766/studio.html", "http://127.0.0.1:8766"},
           Case{"second", "http://127.0.0.1:8765/studio.html", "http://127.0.0.1:8765"},
           Case{"main", "", ""},
       }) {
    EXPECT_EQ(call(c.window, c.window_url, c.frame_origin, "choose_data_folder"),
              R"({"ok":false,"error":"command choose_data_folder not allowed"})")
        << c.window << " " << c.window_url << " " << c.frame_origin;
  }
  EXPECT_EQ(runs_, 0);
}

// The permission check comes first: a name no capability grants is refused as not allowed,
// whether it exists or not, so that a page learns nothing of the names.
TEST_F(BridgeTest, UnknownNamesAreRefusedLikeAnyNameNotGranted) {
  EXPECT_EQ(call("main", "orivane://app/index.html", "orivane://app", "open_url"),
            R"({"ok":false,"error":"command open_url not allowed"})");
  EXPECT_EQ(call("main", "orivane://app/index.html", "orivane://app", "window_create"),
            R"({"ok":false,"error":"command window_create not allowed"})");
}

TEST(BridgeMessages, ReadOnlyWellFormedCalls) {
  auto call = parse_page_call(R"({"name":"update_ready","origin":"http://127.0.0.1:1","x":[1]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "update_ready");
  EXPECT_EQ(call->frame_origin, "http://127.0.0.1:1");
  EXPECT_EQ(call->args, json(nullptr));
  for (const char* bad :
       {"", "null", "[]", "\"update_ready\"", R"({"name":"update_ready"})",
        R"({"name":1,"origin":"x"})", R"({"name":"a","origin":null})", "{",
        // The arguments travel as JSON text.
        R"({"name":"a","origin":"x","args":{"k":1}})", R"({"name":"a","origin":"x","args":"{"})"}) {
    auto refused = parse_page_call(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, kMalformedCallMessage) << bad;
  }
}

TEST(BridgeMessages, ArgumentsAreReadUpToTheBound) {
  auto call = parse_page_call(
      json{{"name", "apply_data_folder"}, {"origin", "orivane://app"}, {"args", R"({"a":[1,"ب"]})"}}
          .dump());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args, (json{{"a", {1, "ب"}}}));

  auto with_args_of = [](std::size_t bytes) {
    // A JSON string of `bytes` bytes in all, quotes included.
    const std::string text = "\"" + std::string(bytes - 2, 'x') + "\"";
    return parse_page_call(
        json{{"name", "apply_data_folder"}, {"origin", "orivane://app"}, {"args", text}}.dump());
  };
  EXPECT_TRUE(with_args_of(kMaxCallArgumentsBytes));
  // Too long: the call is still read, with no arguments and the reason, which only a command
  // that reads its arguments answers with.
  auto long_call = with_args_of(kMaxCallArgumentsBytes + 1);
  ASSERT_TRUE(long_call);
  EXPECT_TRUE(long_call->args.is_null());
  EXPECT_EQ(long_call->args_refusal,
            "the arguments of command apply_data_folder are longer than 64 KiB");
}

// A page's JSON.stringify writes a lone surrogate as an escape; it reads as U+FFFD instead of
// making the whole call malformed, and a pair (or an escaped backslash before "u") stays as it is.
TEST(BridgeMessages, LoneSurrogatesReadAsTheReplacementCharacter) {
  struct Case {
    const char* args;
    json read;
  };
  const Case cases[] = {
      {R"(["a\ud800b"])", json::array({"a\xEF\xBF\xBD" "b"})},
      {R"(["\udc00"])", json::array({"\xEF\xBF\xBD"})},
      {R"(["\ud83d\ude00"])", json::array({"\xF0\x9F\x98\x80"})},
      {R"(["\ud800\ud800"])", json::array({"\xEF\xBF\xBD\xEF\xBF\xBD"})},
      {R"(["\\ud800"])", json::array({"\\ud800"})},
  };
  for (const Case& c : cases) {
    auto call = parse_page_call(
        json{{"name", "path_join"}, {"origin", "orivane://app"}, {"args", c.args}}.dump());
    ASSERT_TRUE(call) << c.args;
    EXPECT_EQ(call->args, c.read) << c.args;
  }
}

TEST(BridgeMessages, RejectionsCarryThePlainText) {
  EXPECT_EQ(reply_message(Error{"ما بنقدر \"x\"\n"}),
            "{\"ok\":false,\"error\":\"ما بنقدر \\\"x\\\"\\n\"}");
  EXPECT_EQ(reply_message(json{{"existing", false}, {"path", "/a"}}),
            R"({"ok":true,"value":{"existing":false,"path":"/a"}})");
  // Text that is not UTF-8 still makes an answer instead of throwing.
  EXPECT_EQ(reply_message(Error{"bad \xff byte"}),
            "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

}  // namespace
}  // namespace orivane::page_api
