// The window's WebView2 host against fake WebView2 objects: what it does with each navigation,
// message, resource request and script, and how it makes the view. The real runtime cannot run
// here; these fakes answer only the calls the host makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "app/bridge.h"
#include "page_api/dispatcher.h"
#include "app/download_policy.h"
#include "app/link_policy.h"
#include "app/messages.h"
#include "app/permissions.h"
#include "app/window_settings.h"
#include "orivane/resources.h"
#include "platform/paths.h"
#include "platform/ui/webview2/webview2_environment_win.h"
#include "platform/ui/webview2/webview2_host_win.h"
#include "support/navigation_cases.h"
#include "support/temp_dir.h"
#include "updates/update_state.h"
#include "windows/fake_webview2.h"

namespace orivane::testing::webview2 {
namespace {

using platform::ui::webview2::HostLoop;
using platform::ui::webview2::WebView2Host;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Json = nlohmann::json;

constexpr char kStudio[] = "http://127.0.0.1:4567/studio.html?v=0.2.6&t=abc";
constexpr std::uint16_t kStudioPort = 4567;

// The host wired as main.cc wires the window: the application's own link policy, permission
// model, bridge and a dispatcher whose commands record that they ran.
class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    auto loaded = app::load_app_description();
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    description_ = std::move(*loaded);
    permissions_ = std::make_unique<app::PermissionModel>(description_);
    dispatcher_ = std::make_unique<page_api::Dispatcher>(description_.commands, workers_);
    dispatcher_->set_handler("update_ready", [this]() -> page_api::CommandResult {
      ran_.push_back("update_ready");
      return Json{{"ready", true}, {"version", "0.2.7"}};
    });
    dispatcher_->set_handler("let_open_in_front", [this]() -> page_api::CommandResult {
      ran_.push_back("let_open_in_front");
      return Json(nullptr);
    });
    bridge_ = std::make_unique<app::CommandBridge>(*permissions_, *dispatcher_);

    view_ = make<FakeWebView>();
    controller_ = make<FakeController>(view_);
    environment_ = make<FakeEnvironment>();
    environment_->controller = controller_;

    platform::ui::WindowHandlers handlers;
    handlers.decide_navigation = [](const std::string& url,
                                    const platform::ui::NavigationRequest& request) {
      return app::decide_navigation(url, request);
    };
    handlers.open_externally = [this](const std::string& url) {
      app::open_externally(url, [this](const std::string& opened) { opened_.push_back(opened); });
    };
    handlers.on_page_call = [this](const platform::ui::PageCallSender& sender,
                                   const std::string& posted, const std::string& window_url,
                                   std::function<void(std::string)> answer) {
      senders_.push_back(sender);
      if (auto call = app::parse_page_call(posted); call && !call->refusal)
        forwarded_args_.push_back(call->args);
      bridge_->handle("main", window_url, sender, posted, kStudioPort, std::move(answer));
    };
    handlers.accept_download = [this](const app::DownloadRequest& download) {
      download_starts_.push_back(download.start);
      return app::decide_download(download, kStudioPort).ask_where_to_save;
    };
    handlers.choose_download_path =
        [this](const std::string& suggested_name,
               std::function<void(std::optional<platform::ui::DownloadTarget>)> done) {
          suggested_names_.push_back(suggested_name);
          save_answer_ = std::move(done);
        };
    handlers.on_web_process_ended = [this] { ++web_process_deaths_; };
    HostLoop loop;
    loop.post_to_ui = [this](std::function<void()> task) { ui_queue_.push_back(task); };
    // The profile's clearing answers when the test says so.
    loop.clear_service_workers = [this](ICoreWebView2* view, std::function<void()> done) {
      EXPECT_EQ(view, static_cast<ICoreWebView2*>(view_.get()));
      workers_cleared_ = std::move(done);
    };
    // The window's own settings, as main.cc makes them from the application description.
    host_ = std::make_unique<WebView2Host>(
        app::window_settings(description_.windows.front(), "C:\\webview"), std::move(handlers),
        std::move(loop));
    auto attached = host_->attach(environment_.get(), controller_.get());
    EXPECT_TRUE(attached) << (attached ? "" : attached.error().message);
  }

  void run_ui_tasks() {
    while (!ui_queue_.empty()) {
      auto task = std::move(ui_queue_.front());
      ui_queue_.pop_front();
      task();
    }
  }

  // The page at `page_url` shows and calls `name`; what it says of its own origin is sent along
  // and must make no difference.
  void call_from(const std::string& page_url, const std::string& name,
                 const std::string& claimed_origin = "", int id = 7) {
    view_->source = page_url;
    view_->post_message(
        page_url, Json{{"orivane-call", id}, {"name", name}, {"origin", claimed_origin}}.dump());
    run_ui_tasks();
  }

  app::AppDescription description_;
  page_api::WorkerPool workers_{1};
  std::unique_ptr<app::PermissionModel> permissions_;
  std::unique_ptr<page_api::Dispatcher> dispatcher_;
  std::unique_ptr<app::CommandBridge> bridge_;
  ComPtr<FakeWebView> view_;
  ComPtr<FakeController> controller_;
  ComPtr<FakeEnvironment> environment_;
  std::unique_ptr<WebView2Host> host_;
  std::vector<std::string> opened_;
  std::vector<std::string> ran_;
  std::vector<Json> forwarded_args_;
  std::vector<platform::ui::PageCallSender> senders_;
  std::deque<std::function<void()>> ui_queue_;
  std::vector<app::DownloadStart> download_starts_;
  std::vector<std::string> suggested_names_;
  std::function<void(std::optional<platform::ui::DownloadTarget>)> save_answer_;
  int web_process_deaths_ = 0;
  std::function<void()> workers_cleared_;
};

TEST_F(HostTest, AppliesTheWindowSettings) {
  EXPECT_TRUE(view_->settings->script_enabled);
  EXPECT_TRUE(view_->settings->web_message_enabled);
  EXPECT_FALSE(view_->settings->zoom_control_enabled);
  EXPECT_TRUE(view_->settings->general_autofill_enabled);
  EXPECT_TRUE(controller_->external_drop);
}

TEST_F(HostTest, LoadsTheStatusPageOnlyOnceThePolicyAndTheBridgeAreInPlace) {
  EXPECT_THAT(view_->navigated, ElementsAre("orivane://app/index.html"));
  const auto& calls = view_->calls;
  auto position = [&](const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) - calls.begin();
  };
  for (const char* first : {"add_NavigationStarting", "add_FrameNavigationStarting",
                            "add_NewWindowRequested", "add_WebMessageReceived",
                            "add_WebResourceRequested", "AddScriptToExecuteOnDocumentCreated"})
    EXPECT_LT(position(first), position("Navigate")) << first;
  ASSERT_EQ(view_->document_scripts.size(), 1u);
  EXPECT_THAT(view_->document_scripts[0], HasSubstr("chrome.webview"));
  EXPECT_THAT(view_->document_scripts[0], HasSubstr("'orivane'"));
  EXPECT_THAT(view_->resource_filters, ElementsAre("orivane://app/*"));
}

TEST_F(HostTest, ServesTheStatusPageFromTheExecutableAndNothingElse) {
  for (const char* asked : {"orivane://app/index.html", "orivane://app/index.html?x=1#top"}) {
    auto response = view_->request_resource(asked);
    ASSERT_TRUE(response) << asked;
    auto* served = static_cast<FakeResourceResponse*>(response.get());
    EXPECT_EQ(served->status, 200) << asked;
    EXPECT_EQ(served->body, resources::kStatusPageHtml) << asked;
    EXPECT_EQ(served->headers, "Content-Type: text/html; charset=utf-8") << asked;
  }
  for (const char* asked :
       {"orivane://app/other.html", "orivane://app/", "orivane://app2/index.html"}) {
    auto response = view_->request_resource(asked);
    ASSERT_TRUE(response) << asked;
    EXPECT_EQ(static_cast<FakeResourceResponse*>(response.get())->status, 404) << asked;
  }
}

// The link policy's table, each case through the host's own events: NavigationStarting for the
// top frame, FrameNavigationStarting for frames, NewWindowRequested for new windows.
class NavigationTest : public HostTest,
                       public ::testing::WithParamInterface<testing::NavigationCase> {};

TEST_P(NavigationTest, FollowsTheLinkPolicy) {
  using platform::ui::NavigationTarget;
  using platform::ui::NavigationVerdict;
  const testing::NavigationCase& c = GetParam();
  const std::string url = testing::with_port(c.url, std::to_string(kStudioPort));
  if (c.target == NavigationTarget::kNewWindow) {
    auto args = view_->request_new_window(url, c.user_gesture);
    EXPECT_TRUE(args->handled);
    EXPECT_FALSE(args->new_window_set) << "never a second window";
  } else {
    const bool cancelled = view_->start_navigation(url, c.target == NavigationTarget::kTopFrame, "",
                                                   c.redirect, c.user_gesture);
    EXPECT_EQ(cancelled, c.verdict != NavigationVerdict::kLoad);
  }
  if (c.verdict == NavigationVerdict::kOpenInBrowser)
    EXPECT_THAT(opened_, ElementsAre(url));
  else
    EXPECT_THAT(opened_, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NavigationTest, ::testing::ValuesIn(testing::navigation_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, StudioCallReachesTheDispatcherAndItsReplyIsPostedBack) {
  call_from(kStudio, "update_ready", "", 41);
  EXPECT_THAT(ran_, ElementsAre("update_ready"));
  ASSERT_EQ(view_->posted_json.size(), 1u);
  EXPECT_EQ(Json::parse(view_->posted_json[0]),
            (Json{{"orivane-reply", 41},
                  {"ok", true},
                  {"value", {{"ready", true}, {"version", "0.2.7"}}}}));
}

TEST_F(HostTest, StatusPageMayCallTheCommandsItNeeds) {
  // Whatever the page's own idea of its origin (a custom scheme's may read "null").
  call_from("orivane://app/index.html", "let_open_in_front", "null");
  EXPECT_THAT(ran_, ElementsAre("let_open_in_front"));
  ASSERT_EQ(view_->posted_json.size(), 1u);
  EXPECT_EQ(Json::parse(view_->posted_json[0])["ok"], true);
}

struct RefusedCall {
  const char* name;
  const char* page;
  const char* claimed_origin;
};

class RefusedCallTest : public HostTest, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(RefusedCallTest, IsRefusedWithoutRunning) {
  call_from(GetParam().page, "update_ready", GetParam().claimed_origin);
  EXPECT_THAT(ran_, IsEmpty());
  ASSERT_EQ(view_->posted_json.size(), 1u);
  EXPECT_EQ(
      Json::parse(view_->posted_json[0]),
      (Json{{"orivane-reply", 7}, {"ok", false}, {"error", "command update_ready not allowed"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedCallTest,
    ::testing::Values(
        // The webview names the sender; what the page says about itself cannot widen that.
        RefusedCall{"localhost_page", "http://localhost:4567/studio.html", "http://localhost:4567"},
        RefusedCall{"https_loopback", "https://127.0.0.1:4567/studio.html",
                    "https://127.0.0.1:4567"},
        RefusedCall{"outside_page", "https://example.org/", "https://example.org"},
        RefusedCall{"outside_page_claiming_studio", "https://example.org/",
                    "http://127.0.0.1:4567"},
        RefusedCall{"outside_page_with_studio_user_info", "https://127.0.0.1:4567@example.org/",
                    "http://127.0.0.1:4567"},
        RefusedCall{"status_page_lookalike", "orivane://app.example.org/index.html",
                    "orivane://app"},
        RefusedCall{"blank_page", "about:blank", "http://127.0.0.1:4567"}),
    [](const auto& info) { return std::string(info.param.name); });

// WebView2 names a frame's address but not its origin, and the address does not tell it: a
// sandboxed frame of the studio's own address, a sandboxed blob: frame the studio made, a srcdoc
// or a data: frame each has an opaque origin. So every frame's own call is refused (a frame of
// the studio's origin calls through the studio's bridge instead), whatever it says of itself, and
// the shell's own events cannot be sent from one. Each answer goes to the frame that asked,
// never to the top document.
TEST_F(HostTest, AFramesOwnCallsAreRefusedWhateverItsAddress) {
  view_->source = kStudio;
  dispatcher_->set_handler_with_arguments("event_emit", [this](const Json&) -> page_api::CommandResult {
    ran_.push_back("event_emit");
    return Json(nullptr);
  });
  auto frame = view_->create_frame();
  const char* sources[] = {"http://127.0.0.1:4567/x.html",
                           "blob:http://127.0.0.1:4567/0c2a7f52-8f7e-4ad4-9b6e-2f1d5b4f6a10",
                           "about:srcdoc", "data:text/html;base64,PHA+",
                           "https://example.org/embed", "http://localhost:4567/frame.html"};
  for (const char* source : sources) {
    frame->post(source, Json{{"orivane-call", 4}, {"name", "update_ready"},
                             {"origin", "http://127.0.0.1:4567"}}.dump());
    frame->post(source, Json{{"orivane-call", 5},
                             {"name", "event_emit"},
                             {"args", R"({"event":"menu-item","payload":{"menu":1,"id":"delete-all-stories"}})"}}
                            .dump());
  }
  run_ui_tasks();
  EXPECT_THAT(ran_, IsEmpty());
  EXPECT_THAT(view_->posted_json, IsEmpty());
  ASSERT_EQ(frame->posted_json.size(), 2 * std::size(sources));
  for (std::size_t i = 0; i < frame->posted_json.size(); i += 2) {
    EXPECT_EQ(Json::parse(frame->posted_json[i]),
              (Json{{"orivane-reply", 4}, {"ok", false}, {"error", "command update_ready not allowed"}}));
    EXPECT_EQ(Json::parse(frame->posted_json[i + 1]),
              (Json{{"orivane-reply", 5}, {"ok", false}, {"error", "command event_emit not allowed"}}));
  }
  // The host told the core what it knew: the frame's address, and that it is a frame.
  ASSERT_EQ(senders_.size(), 2 * std::size(sources));
  for (std::size_t i = 0; i < senders_.size(); ++i) {
    EXPECT_EQ(senders_[i].document_url, sources[i / 2]);
    EXPECT_TRUE(senders_[i].from_frame);
    EXPECT_EQ(senders_[i].security_origin, "");
  }
}

// A frame that has gone on to another document gets no answer meant for the one before.
TEST_F(HostTest, AFramesReplyReachesOnlyTheDocumentThatCalled) {
  view_->source = kStudio;
  auto frame = view_->create_frame();
  frame->load_content();
  frame->post("http://127.0.0.1:4567/panel.html",
              Json{{"orivane-call", 1}, {"name", "update_ready"}}.dump());
  frame->load_content();
  frame->post("http://127.0.0.1:4567/panel.html",
              Json{{"orivane-call", 2}, {"name", "update_ready"}}.dump());
  run_ui_tasks();
  ASSERT_EQ(frame->posted_json.size(), 1u);
  EXPECT_EQ(Json::parse(frame->posted_json[0])["orivane-reply"], 2);
}

// The page bridge writes the second argument of invoke as JSON text; the core reads it back. A
// command ignores its arguments, so one past the bound runs as well, without them.
TEST_F(HostTest, ArgumentsReachTheCoreAndCommandsIgnoreOversizedOnes) {
  view_->source = kStudio;
  view_->post_message(kStudio, Json{{"orivane-call", 1},
                                    {"name", "update_ready"},
                                    {"args", R"({"path":"قصص/فصل","n":[1,2]})"}}
                                   .dump());
  view_->post_message(kStudio, Json{{"orivane-call", 2}, {"name", "update_ready"}}.dump());
  const std::string oversized =
      "\"" + std::string(app::kMaxCallArgumentsBytes, 'x') + "\"";  // two bytes too long
  view_->post_message(
      kStudio, Json{{"orivane-call", 3}, {"name", "update_ready"}, {"args", oversized}}.dump());
  run_ui_tasks();
  ASSERT_EQ(forwarded_args_.size(), 3u);
  EXPECT_EQ(forwarded_args_[0], (Json{{"path", "قصص/فصل"}, {"n", {1, 2}}}));
  EXPECT_EQ(forwarded_args_[1], Json(nullptr));
  EXPECT_EQ(forwarded_args_[2], Json(nullptr));
  EXPECT_THAT(ran_, ElementsAre("update_ready", "update_ready", "update_ready"));
  ASSERT_EQ(view_->posted_json.size(), 3u);
  EXPECT_EQ(Json::parse(view_->posted_json[2]),
            (Json{{"orivane-reply", 3}, {"ok", true}, {"value", {{"ready", true}, {"version", "0.2.7"}}}}));
}

// The host hands the posted text over unread, and posts the core's answer back as it is: a
// message without a call's id gets none, a malformed call with one is answered under it.
TEST_F(HostTest, MessagesThatAreNoCallGetNoAnswer) {
  for (const char* json : {"\"text\"", "{}", "{\"orivane-call\":\"1\",\"name\":\"update_ready\"}",
                           "[1,2]", "not json", "{\"orivane-call\":1,\"name\":5}"}) {
    view_->source = kStudio;
    view_->post_message(kStudio, json);
  }
  run_ui_tasks();
  EXPECT_THAT(ran_, IsEmpty());
  ASSERT_EQ(view_->posted_json.size(), 1u);
  EXPECT_EQ(Json::parse(view_->posted_json[0]),
            (Json{{"orivane-reply", 1}, {"ok", false}, {"error", app::kMalformedCallMessage}}));
  ASSERT_FALSE(senders_.empty());
  EXPECT_EQ(senders_.back().document_url, kStudio);
  EXPECT_FALSE(senders_.back().from_frame);
}

TEST_F(HostTest, ScriptsWaitForTheFirstLoadThenRunInOrder) {
  host_->evaluate_script("first()");
  host_->evaluate_script(std::string(updates::kAnnounceNoUpdateScript));
  EXPECT_THAT(view_->executed, IsEmpty());
  view_->complete_navigation();
  EXPECT_THAT(view_->executed, ElementsAre("first()", updates::kAnnounceNoUpdateScript));
  host_->evaluate_script(updates::announce_update_script("0.2.7", true));
  EXPECT_EQ(view_->executed.size(), 3u);
  EXPECT_THAT(view_->executed[2], HasSubstr("tlx-update"));
  EXPECT_THAT(view_->executed[2], HasSubstr("0.2.7"));
  // A later load does not run anything twice.
  view_->complete_navigation();
  EXPECT_EQ(view_->executed.size(), 3u);
}

TEST_F(HostTest, ScriptsTextIsHandedOverUnchanged) {
  view_->complete_navigation();
  const std::string script = "m.textContent=\"مجلد القصص غير موجود: C:\\\\قصص\\n\\\"x\\\"\";";
  host_->evaluate_script(script);
  EXPECT_THAT(view_->executed, ElementsAre(script));
}

TEST_F(HostTest, NavigationWaitsForTheStatusPageAndReplacesIt) {
  workers_cleared_();
  host_->navigate("http://127.0.0.1:8123/studio.html?v=0.2.6&t=ab\"c");
  EXPECT_THAT(view_->executed, IsEmpty());
  view_->complete_navigation();
  EXPECT_THAT(view_->executed, ElementsAre(R"(window.location.replace()"
                                           R"("http://127.0.0.1:8123/studio.html?v=0.2.6&t=ab\"c"))"));
}

// A service worker of an earlier run must not answer the studio's address: the studio waits
// until the profile's registrations are gone, whichever of that and the status page comes last.
TEST_F(HostTest, StudioWaitsForTheServiceWorkersToBeCleared) {
  ASSERT_TRUE(workers_cleared_) << "the clearing starts when the view is attached";
  view_->complete_navigation();
  host_->navigate("http://127.0.0.1:8123/studio.html?t=1");
  EXPECT_THAT(view_->executed, IsEmpty());
  workers_cleared_();
  EXPECT_THAT(view_->executed,
              ElementsAre(R"(window.location.replace("http://127.0.0.1:8123/studio.html?t=1"))"));
}

TEST_F(HostTest, OnlyTheTopPagesOwnProcessEndingIsReported) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    int reported;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 0},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, 0},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 0},
  };
  for (const auto& c : cases) {
    web_process_deaths_ = 0;
    view_->fail_process(c.kind);
    EXPECT_EQ(web_process_deaths_, c.reported) << c.kind;
  }
  host_->close();
  EXPECT_FALSE(view_->process_failed.handler) << "the host let go of the event";
}

TEST_F(HostTest, StatusPageComesBackAndScriptsWaitForIt) {
  workers_cleared_();
  view_->complete_navigation();
  host_->navigate("http://127.0.0.1:8123/studio.html");
  view_->executed.clear();
  view_->source = "http://127.0.0.1:8123/studio.html";
  host_->show_status_page();
  EXPECT_EQ(view_->navigated.back(), "orivane://app/index.html");
  host_->evaluate_script("shown()");
  // The end of the studio's load that the return interrupted runs nothing.
  view_->complete_navigation();
  EXPECT_THAT(view_->executed, IsEmpty());
  view_->source = "orivane://app/index.html";
  view_->complete_navigation();
  EXPECT_THAT(view_->executed, ElementsAre("shown()"));
  host_->reload();
  EXPECT_EQ(view_->calls.back(), "Reload");
}

TEST_F(HostTest, NothingHappensOnceTheViewIsClosed) {
  host_->evaluate_script("queued()");
  view_->source = kStudio;
  view_->post_message(
      kStudio,
      Json{{"orivane-call", 1}, {"name", "update_ready"}, {"origin", "http://127.0.0.1:4567"}}
          .dump());
  host_->close();
  EXPECT_TRUE(controller_->closed);
  run_ui_tasks();  // the reply arrives after the close
  view_->complete_navigation();
  host_->evaluate_script("later()");
  EXPECT_THAT(view_->executed, IsEmpty());
  EXPECT_THAT(view_->posted_json, IsEmpty());
  // The host let go of the view's events.
  EXPECT_FALSE(view_->navigation_starting.handler);
  EXPECT_FALSE(view_->web_message_received.handler);
}

// PostWebMessageAsJson reaches whatever document is shown: an answer (a chosen folder's path)
// for a document the page has left is dropped, while one for the document still shown arrives
// even after its address changed within it.
TEST_F(HostTest, AReplyReachesOnlyTheDocumentThatCalled) {
  view_->load_content(kStudio);
  auto call = [&](int id) {
    view_->post_message(view_->source, Json{{"orivane-call", id}, {"name", "update_ready"}}.dump());
  };
  call(1);
  view_->load_content("http://127.0.0.1:4567/other.html");
  run_ui_tasks();
  EXPECT_THAT(ran_, ElementsAre("update_ready"));
  EXPECT_THAT(view_->posted_json, IsEmpty());

  call(2);
  view_->source = "http://127.0.0.1:4567/other.html#chapter-2";  // same document
  run_ui_tasks();
  ASSERT_EQ(view_->posted_json.size(), 1u);
  EXPECT_EQ(Json::parse(view_->posted_json[0])["orivane-reply"], 2);
}

TEST_F(HostTest, ReplyAfterTheHostIsGoneDoesNothing) {
  call_from(kStudio, "update_ready");
  view_->post_message(
      kStudio,
      Json{{"orivane-call", 2}, {"name", "update_ready"}, {"origin", "http://127.0.0.1:4567"}}
          .dump());
  host_.reset();
  run_ui_tasks();
  EXPECT_EQ(view_->posted_json.size(), 1u);
}

TEST_F(HostTest, StudioDownloadIsSavedOnlyWhereTheUserChooses) {
  view_->source = kStudio;
  auto args = view_->start_download("http://127.0.0.1:4567/export/story.zip");
  EXPECT_TRUE(args->handled);  // no download bar of the webview's own
  EXPECT_FALSE(args->cancelled);
  EXPECT_THAT(download_starts_, ElementsAre(app::DownloadStart::kLink));
  EXPECT_THAT(suggested_names_, ElementsAre("story.zip"));
  // The download waits for the user's answer.
  ASSERT_TRUE(args->deferral);
  EXPECT_FALSE(args->deferral->completed);
  ASSERT_TRUE(save_answer_);
  save_answer_(platform::ui::DownloadTarget{std::filesystem::path(L"D:\\قصص\\story.zip"), true});
  EXPECT_TRUE(args->deferral->completed);
  EXPECT_FALSE(args->cancelled);
  EXPECT_EQ(args->result_path, "D:\\قصص\\story.zip");
}

// The dialog asked before replacing the very file the user chose; a name made safe afterwards
// was never asked about, and WebView2 would replace a file there without a word.
TEST_F(HostTest, ADownloadReplacesOnlyTheFileTheUserAgreedToReplace) {
  TempDir folder;
  const auto existing = folder.write("story.zip", "the user's own story");
  struct Case {
    std::filesystem::path target;
    bool replace_existing;
    bool written;
  };
  for (const Case& c : {Case{existing, false, false}, Case{existing, true, true},
                        Case{folder.path() / "قصة جديدة.zip", false, true}}) {
    SCOPED_TRACE(platform::path_text(c.target) + (c.replace_existing ? " (agreed)" : ""));
    view_->source = kStudio;
    auto args = view_->start_download("http://127.0.0.1:4567/export/story.zip");
    ASSERT_TRUE(save_answer_);
    save_answer_(platform::ui::DownloadTarget{c.target, c.replace_existing});
    save_answer_ = nullptr;
    EXPECT_TRUE(args->deferral->completed);
    EXPECT_EQ(args->cancelled, !c.written);
    EXPECT_EQ(args->result_path, c.written ? platform::path_text(c.target)
                                           : "C:\\Users\\reader\\Downloads\\story.zip");
  }
  EXPECT_EQ(read_text(existing), "the user's own story");
}

TEST_F(HostTest, CancelledSaveDialogCancelsTheDownload) {
  view_->source = kStudio;
  auto args = view_->start_download("http://127.0.0.1:4567/export/story.zip");
  ASSERT_TRUE(save_answer_);
  save_answer_(std::nullopt);
  EXPECT_TRUE(args->cancelled);
  EXPECT_TRUE(args->deferral->completed);
  EXPECT_EQ(args->result_path, "C:\\Users\\reader\\Downloads\\story.zip");
}

TEST_F(HostTest, TopFrameNavigationThatTurnsIntoADownloadAsks) {
  view_->start_navigation("http://127.0.0.1:4567/export?id=1", true, kStudio);
  auto args = view_->start_download("http://127.0.0.1:4567/export?id=1");
  EXPECT_THAT(download_starts_, ElementsAre(app::DownloadStart::kTopFrameResponse));
  EXPECT_FALSE(args->cancelled);
  EXPECT_THAT(suggested_names_, ElementsAre("story.zip"));
}

// A frame that loads a studio attachment and then starts loading something else: the download
// that its first navigation turns into is still the frame's.
TEST_F(HostTest, AFramesDownloadStaysTheFramesWhateverItLoadsNext) {
  view_->source = kStudio;
  view_->start_navigation("http://127.0.0.1:4567/export?id=3", false);
  view_->start_navigation("https://example.org/next", false);
  view_->start_navigation("http://127.0.0.1:4567/frame.html", false);
  auto args = view_->start_download("http://127.0.0.1:4567/export?id=3");
  EXPECT_THAT(download_starts_, ElementsAre(app::DownloadStart::kSubFrameResponse));
  EXPECT_TRUE(args->cancelled);
  EXPECT_THAT(suggested_names_, IsEmpty());
}

// However many frame navigations follow, the first one's download is still the frame's.
TEST_F(HostTest, AFramesDownloadStaysTheFramesAfterManyLaterFrameNavigations) {
  view_->source = kStudio;
  view_->start_navigation("http://127.0.0.1:4567/export?id=4", false);
  for (int i = 0; i < 6000; ++i)
    view_->start_navigation("http://127.0.0.1:4567/frame.html?n=" + std::to_string(i), false);
  auto args = view_->start_download("http://127.0.0.1:4567/export?id=4");
  EXPECT_THAT(download_starts_, ElementsAre(app::DownloadStart::kSubFrameResponse));
  EXPECT_TRUE(args->cancelled);
  EXPECT_THAT(suggested_names_, IsEmpty());
}

// Frames that navigate past what the host keeps of them: no download of that document is the
// page's own any more, not even a link of the studio's; a new document starts afresh.
TEST_F(HostTest, PastTheFramesRecordEveryDownloadIsAFramesUntilANewDocument) {
  view_->load_content(kStudio);
  const std::string long_query(64 * 1024, 'q');
  for (int i = 0; i < 20; ++i)
    view_->start_navigation("http://127.0.0.1:4567/frame.html?" + std::to_string(i) + long_query,
                            false);
  auto refused = view_->start_download("http://127.0.0.1:4567/export/story.zip");
  EXPECT_TRUE(refused->cancelled);

  view_->load_content(kStudio);
  auto asked = view_->start_download("http://127.0.0.1:4567/export/story.zip");
  EXPECT_FALSE(asked->cancelled);
  EXPECT_THAT(download_starts_,
              ElementsAre(app::DownloadStart::kSubFrameResponse, app::DownloadStart::kLink));
  EXPECT_THAT(suggested_names_, ElementsAre("story.zip"));
}

struct RefusedDownload {
  const char* name;
  const char* frame_navigation;  // what a frame inside the studio loaded first, or ""
  const char* url;
  // The top frame's navigation to `url` and its Referer, when the download came from one.
  bool top_navigation = false;
  const char* top_referrer = "";
  const char* shown = kStudio;  // the top document
};

class RefusedDownloadTest : public HostTest,
                            public ::testing::WithParamInterface<RefusedDownload> {};

TEST_P(RefusedDownloadTest, IsCancelledWithoutAsking) {
  const RefusedDownload& c = GetParam();
  view_->source = c.shown;
  if (*c.frame_navigation != '\0') view_->start_navigation(c.frame_navigation, false);
  if (c.top_navigation) view_->start_navigation(c.url, true, c.top_referrer);
  auto args = view_->start_download(GetParam().url);
  EXPECT_TRUE(args->cancelled);
  EXPECT_TRUE(args->handled);
  EXPECT_THAT(suggested_names_, IsEmpty());
  EXPECT_EQ(args->result_path, "C:\\Users\\reader\\Downloads\\story.zip");
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, RefusedDownloadTest,
    ::testing::Values(
        RefusedDownload{"outside_link", "", "https://example.org/story.zip"},
        RefusedDownload{"other_loopback_port", "", "http://127.0.0.1:9999/story.zip"},
        RefusedDownload{"outside_blob", "", "blob:https://example.org/0b8f"},
        // A frame inside the studio that loads an attachment, even one of the studio's origin.
        RefusedDownload{"frame_attachment", "https://example.org/embed.zip",
                        "https://example.org/embed.zip"},
        RefusedDownload{"frame_studio_attachment", "http://127.0.0.1:4567/export?id=2",
                        "http://127.0.0.1:4567/export?id=2"},
        // A frame of another origin that sends the top page to the studio's attachment.
        RefusedDownload{"top_navigation_from_outside_frame", "", "http://127.0.0.1:4567/export",
                        true, "https://example.org/embed"},
        RefusedDownload{"top_navigation_without_referrer", "", "http://127.0.0.1:4567/export", true,
                        ""},
        // Before the studio runs, the status page holds no downloads.
        RefusedDownload{"studio_link_while_status_page_shows", "",
                        "http://127.0.0.1:4567/export/story.zip", false, "",
                        "orivane://app/index.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, BoundsFollowTheWindow) {
  host_->set_bounds(RECT{0, 0, 1366, 820});
  EXPECT_EQ(controller_->bounds.right, 1366);
  EXPECT_EQ(controller_->bounds.bottom, 820);
}

// --- making the view ---

struct CreateCall {
  std::wstring user_data_folder;
  std::wstring browser_folder;
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  HRESULT result = S_OK;
  ComPtr<ICoreWebView2Environment> environment;
  bool call_handler = true;
};
CreateCall* g_create = nullptr;

HRESULT STDAPICALLTYPE fake_create(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  g_create->browser_folder = browser_folder != nullptr ? browser_folder : L"";
  g_create->user_data_folder = user_data_folder != nullptr ? user_data_folder : L"";
  g_create->options = ComPtr<ICoreWebView2EnvironmentOptions>::retain(options);
  if (g_create->call_handler)
    handler->Invoke(g_create->result,
                    SUCCEEDED(g_create->result) ? g_create->environment.get() : nullptr);
  return g_create->result;
}

class CreateViewTest : public ::testing::Test {
 protected:
  CreateViewTest() {
    g_create = &create_;
    environment_->controller = controller_;
    create_.environment = ComPtr<ICoreWebView2Environment>::retain(environment_.get());
  }
  ~CreateViewTest() override { g_create = nullptr; }

  // The environment, then the controller in a window, as the window makes them.
  struct Made {
    std::vector<Result<ComPtr<ICoreWebView2Environment>>> environments;
    std::vector<Result<ComPtr<ICoreWebView2Controller>>> controllers;
  };
  Made create() {
    Made made;
    platform::ui::webview2::create_environment(
        &fake_create, folder_, "orivane", [&](Result<ComPtr<ICoreWebView2Environment>> outcome) {
          made.environments.push_back(std::move(outcome));
        });
    if (made.environments.size() == 1 && made.environments[0]) {
      platform::ui::webview2::create_controller(
          made.environments[0]->get(), reinterpret_cast<HWND>(0x1234),
          [&](Result<ComPtr<ICoreWebView2Controller>> outcome) {
            made.controllers.push_back(std::move(outcome));
          });
    }
    return made;
  }

  CreateCall create_;
  ComPtr<FakeWebView> view_ = make<FakeWebView>();
  ComPtr<FakeController> controller_ = make<FakeController>(view_);
  ComPtr<FakeEnvironment> environment_ = make<FakeEnvironment>();
  std::filesystem::path folder_ =
      std::filesystem::path(L"C:\\Users\\قارئ\\AppData\\Roaming") / "com.orivane.app" / "webview";
};

TEST_F(CreateViewTest, UsesTheInstalledRuntimeAndKeepsPageStorageInTheApplicationDataFolder) {
  auto made = create();
  ASSERT_EQ(made.environments.size(), 1u);
  ASSERT_EQ(made.controllers.size(), 1u);
  ASSERT_TRUE(made.controllers[0]);
  EXPECT_EQ(made.controllers[0]->get(), controller_.get());
  EXPECT_EQ(environment_->parent, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(create_.browser_folder, L"");
  EXPECT_EQ(create_.user_data_folder, folder_.wstring());
}

TEST_F(CreateViewTest, RegistersTheStatusPageSchemeWithAHost) {
  create();
  ASSERT_TRUE(create_.options);
  LPWSTR version = nullptr;
  ASSERT_EQ(create_.options->get_TargetCompatibleBrowserVersion(&version), S_OK);
  EXPECT_EQ(narrow(version), narrow(ORIVANE_WEBVIEW2_TARGET_VERSION));
  CoTaskMemFree(version);

  auto options4 =
      create_.options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  ASSERT_TRUE(options4);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &registrations), S_OK);
  ASSERT_EQ(count, 1u);
  auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[0]);
  CoTaskMemFree(registrations);
  LPWSTR scheme = nullptr;
  registration->get_SchemeName(&scheme);
  EXPECT_EQ(narrow(scheme), "orivane");
  CoTaskMemFree(scheme);
  BOOL authority = FALSE, secure = TRUE;
  registration->get_HasAuthorityComponent(&authority);
  registration->get_TreatAsSecure(&secure);
  EXPECT_TRUE(authority);
  EXPECT_FALSE(secure);
  UINT32 origins = 99;
  LPWSTR* origin_list = nullptr;
  registration->GetAllowedOrigins(&origins, &origin_list);
  EXPECT_EQ(origins, 0u);
}

TEST_F(CreateViewTest, NoRuntimeGivesTheArabicMessageWithTheResultCodeOnce) {
  create_.result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto made = create();  // the loader both answers and calls the handler
  ASSERT_EQ(made.environments.size(), 1u);
  ASSERT_FALSE(made.environments[0]);
  const std::string message = made.environments[0].error().message;
  EXPECT_THAT(message, HasSubstr("WebView2 Runtime"));
  EXPECT_THAT(message, HasSubstr("يحتاج البرنامج إلى"));
  EXPECT_THAT(message, HasSubstr("CreateCoreWebView2EnvironmentWithOptions: HRESULT 0x80070002"));
  EXPECT_TRUE(made.controllers.empty());

  create_.call_handler = false;
  made = create();
  ASSERT_EQ(made.environments.size(), 1u);
  EXPECT_THAT(made.environments[0].error().message, HasSubstr("HRESULT 0x80070002"));
}

TEST_F(CreateViewTest, AControllerThatCannotBeMadeIsReported) {
  environment_->controller_result = E_ACCESSDENIED;
  auto made = create();
  ASSERT_EQ(made.controllers.size(), 1u);
  ASSERT_FALSE(made.controllers[0]);
  EXPECT_THAT(made.controllers[0].error().message,
              HasSubstr("CreateCoreWebView2Controller: HRESULT 0x80070005"));
  EXPECT_THAT(made.controllers[0].error().message, HasSubstr("WebView2 Runtime"));
}

TEST(LoadLoader, AMissingLoaderNamesTheFileAndTheSystemError) {
  const auto empty = std::filesystem::temp_directory_path() / "orivane-no-webview2-loader";
  std::filesystem::create_directories(empty);
  auto loaded = platform::ui::webview2::load_webview2_loader(empty);
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message, HasSubstr("WebView2Loader.dll: "));
  EXPECT_THAT(loaded.error().message, HasSubstr("(os error 126)"));
  EXPECT_THAT(loaded.error().message, HasSubstr("WebView2 Runtime"));
}

}  // namespace
}  // namespace orivane::testing::webview2
