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

// The bridge: which document asked, from which page, for what.
using platform::ui::PageCallSender;

// What a host that reads the document's own origin (WebKitGTK's relay) says of the sender.
PageCallSender with_origin(const char* origin, bool from_frame = true) {
  return PageCallSender{"", origin, from_frame};
}
// What a host that knows only the document's address (WebView2) says of it.
PageCallSender at_address(const char* url, bool from_frame) {
  return PageCallSender{url, "", from_frame};
}

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    dispatcher_.set_handler("choose_data_folder", [this] {
      ++runs_;
      return CommandResult(json(nullptr));
    });
  }

  std::string call(const char* window, const char* window_url, const PageCallSender& sender,
                   const char* command, int id = 9) {
    return post(window, window_url, sender,
                json{{"orivane-call", id}, {"name", command}, {"args", "null"}}.dump());
  }

  std::string post(const char* window, const char* window_url, const PageCallSender& sender,
                   const std::string& posted) {
    std::promise<std::string> answered;
    bridge_.handle(window, window_url, sender, posted, /*studio_port=*/8765,
                   [&](std::string reply) { answered.set_value(std::move(reply)); });
    return answered.get_future().get();
  }

  AppDescription description_ = *load_app_description();
  PermissionModel permissions_{description_};
  WorkerPool workers_{1};
  Dispatcher dispatcher_{description_.commands, workers_};
  CommandBridge bridge_{permissions_, dispatcher_};
  int runs_ = 0;
};

TEST_F(BridgeTest, AnswersDocumentsOfThePagesOwnOrigin) {
  for (const PageCallSender& sender : {
           with_origin("http://127.0.0.1:8765", /*from_frame=*/false),
           // A frame the document itself places at the page's origin (a srcdoc frame, a blob:
           // frame the studio made): it can script the studio anyway.
           with_origin("http://127.0.0.1:8765"),
           at_address("http://127.0.0.1:8765/studio.html?t=x", /*from_frame=*/false),
       }) {
    EXPECT_EQ(call("main", "http://127.0.0.1:8765/studio.html?t=x", sender, "choose_data_folder"),
              R"({"orivane-reply":9,"ok":true,"value":null})");
  }
  EXPECT_EQ(call("main", "orivane://app/index.html", with_origin("orivane://app", false),
                 "choose_data_folder", 10),
            R"({"orivane-reply":10,"ok":true,"value":null})");
  EXPECT_EQ(runs_, 4);
}

TEST_F(BridgeTest, RefusesWithoutRunningTheCommand) {
  struct Case {
    const char* window;
    const char* window_url;
    PageCallSender sender;
  };
  constexpr char kStudio[] = "http://127.0.0.1:8765/studio.html";
  for (const Case& c : {
           // A frame of another origin inside the studio.
           Case{"main", kStudio, with_origin("http://localhost:8765")},
           Case{"main", kStudio, with_origin("http://127.0.0.1:8766")},
           // An opaque origin, whatever the address: a sandboxed frame of the studio's own
           // address, a sandboxed blob: or srcdoc frame, a data: frame; the top document too.
           Case{"main", kStudio, PageCallSender{"http://127.0.0.1:8765/x.html", "null", true}},
           Case{"main", kStudio,
                PageCallSender{"blob:http://127.0.0.1:8765/0c2a7f", "null", true}},
           Case{"main", kStudio, PageCallSender{"about:srcdoc", "null", true}},
           Case{"main", kStudio, PageCallSender{"data:text/html,x", "null", true}},
           Case{"main", kStudio, PageCallSender{kStudio, "null", false}},
           // A frame known only by its address: the address does not tell its origin.
           Case{"main", kStudio, at_address("http://127.0.0.1:8765/x.html", true)},
           Case{"main", kStudio, at_address("blob:http://127.0.0.1:8765/0c2a7f", true)},
           Case{"main", kStudio, at_address("about:srcdoc", true)},
           // A top document known only by an address without an origin of its own.
           Case{"main", kStudio, at_address("about:blank", false)},
           Case{"main", kStudio, at_address("data:text/html,x", false)},
           Case{"main", kStudio, at_address("", false)},
           // The studio's own frame, but the page itself may call nothing.
           Case{"main", "http://localhost:8765/studio.html", with_origin("http://localhost:8765")},
           // Another local port than the one the backend announced.
           Case{"main", "http://127.0.0.1:8766/studio.html", with_origin("http://127.0.0.1:8766")},
           Case{"second", kStudio, with_origin("http://127.0.0.1:8765")},
           Case{"main", "", with_origin("")},
       }) {
    EXPECT_EQ(call(c.window, c.window_url, c.sender, "choose_data_folder"),
              R"({"orivane-reply":9,"ok":false,"error":"command choose_data_folder not allowed"})")
        << c.window << " " << c.window_url << " " << c.sender.document_url << " "
        << c.sender.security_origin << " " << c.sender.from_frame;
  }
  EXPECT_EQ(runs_, 0);
}

// The permission check comes first: a name no capability grants is refused as not allowed,
// whether it exists or not, so that a page learns nothing of the names.
TEST_F(BridgeTest, UnknownNamesAreRefusedLikeAnyNameNotGranted) {
  EXPECT_EQ(call("main", "orivane://app/index.html", with_origin("orivane://app", false),
                 "open_url"),
            R"({"orivane-reply":9,"ok":false,"error":"command open_url not allowed"})");
  EXPECT_EQ(call("main", "orivane://app/index.html", with_origin("orivane://app", false),
                 "window_create"),
            R"({"orivane-reply":9,"ok":false,"error":"command window_create not allowed"})");
}

// The host hands over the posted text unread; the bridge reads it once. A message that is no
// call gets no answer (empty text); a malformed call is answered, under its id.
TEST_F(BridgeTest, ReadsThePostedTextOnce) {
  const auto studio = with_origin("http://127.0.0.1:8765", false);
  constexpr char kStudio[] = "http://127.0.0.1:8765/studio.html";
  for (const char* no_call : {"", "null", "[]", "\"text\"", "{}", "not json",
                              R"({"orivane-call":"1","name":"choose_data_folder"})",
                              R"({"orivane-call":1.5,"name":"choose_data_folder"})"})
    EXPECT_EQ(post("main", kStudio, studio, no_call), "") << no_call;
  EXPECT_EQ(post("main", kStudio, studio, R"({"orivane-call":3,"name":5})"),
            R"({"orivane-reply":3,"ok":false,"error":")" + std::string(kMalformedCallMessage) +
                "\"}");
  EXPECT_EQ(runs_, 0);
}

TEST(BridgeMessages, ReadOnlyWellFormedCalls) {
  auto call = parse_page_call(R"({"orivane-call":4,"name":"update_ready","origin":"x","x":[1]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 4);
  EXPECT_EQ(call->command, "update_ready");
  EXPECT_EQ(call->args, json(nullptr));
  EXPECT_FALSE(call->refusal);
  for (const char* not_a_call : {"", "null", "[]", "\"update_ready\"", R"({"name":"update_ready"})",
                                 R"({"orivane-call":null,"name":"a"})", "{"})
    EXPECT_FALSE(parse_page_call(not_a_call)) << not_a_call;
  for (const char* bad :
       {R"({"orivane-call":1})", R"({"orivane-call":1,"name":1})",
        // The arguments travel as JSON text.
        R"({"orivane-call":1,"name":"a","args":{"k":1}})",
        R"({"orivane-call":1,"name":"a","args":"{"})"}) {
    auto refused = parse_page_call(bad);
    ASSERT_TRUE(refused) << bad;
    EXPECT_EQ(refused->id, 1);
    ASSERT_TRUE(refused->refusal) << bad;
    EXPECT_EQ(refused->refusal->message, kMalformedCallMessage) << bad;
  }
}

TEST(BridgeMessages, ArgumentsAreReadUpToTheBound) {
  auto call = parse_page_call(
      json{{"orivane-call", 1}, {"name", "apply_data_folder"}, {"args", R"({"a":[1,"ب"]})"}}
          .dump());
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->refusal);
  EXPECT_EQ(call->args, (json{{"a", {1, "ب"}}}));

  auto with_args_of = [](std::size_t bytes) {
    // A JSON string of `bytes` bytes in all, quotes included.
    const std::string text = "\"" + std::string(bytes - 2, 'x') + "\"";
    return *parse_page_call(
        json{{"orivane-call", 1}, {"name", "apply_data_folder"}, {"args", text}}.dump());
  };
  EXPECT_FALSE(with_args_of(kMaxCallArgumentsBytes).refusal);
  // Too long: the call is still read, with no arguments and the reason, which only a command
  // that reads its arguments answers with.
  auto long_call = with_args_of(kMaxCallArgumentsBytes + 1);
  EXPECT_FALSE(long_call.refusal);
  EXPECT_TRUE(long_call.args.is_null());
  EXPECT_EQ(long_call.args_refusal,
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
        json{{"orivane-call", 1}, {"name", "path_join"}, {"args", c.args}}.dump());
    ASSERT_TRUE(call && !call->refusal) << c.args;
    EXPECT_EQ(call->args, c.read) << c.args;
  }
}

TEST(BridgeMessages, RejectionsCarryThePlainText) {
  EXPECT_EQ(reply_message(2, Error{"ما بنقدر \"x\"\n"}),
            "{\"orivane-reply\":2,\"ok\":false,\"error\":\"ما بنقدر \\\"x\\\"\\n\"}");
  EXPECT_EQ(reply_message(3, json{{"existing", false}, {"path", "/a"}}),
            R"({"orivane-reply":3,"ok":true,"value":{"existing":false,"path":"/a"}})");
  // Text that is not UTF-8 still makes an answer instead of throwing.
  EXPECT_EQ(reply_message(4, Error{"bad \xff byte"}),
            "{\"orivane-reply\":4,\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

}  // namespace
}  // namespace orivane::page_api
