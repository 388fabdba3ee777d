// The page API through the WebView2 host: calls posted by the page (the fake webview's messages)
// reach the application's own command table, permission model and page API, the window reads
// come from a real Win32 window, and replies and event deliveries go back through the view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "app/bridge.h"
#include "page_api/dispatcher.h"
#include "app/link_policy.h"
#include "app/messages.h"
#include "page_api/api.h"
#include "page_api/events.h"
#include "page_api/resources.h"
#include "app/permissions.h"
#include "app/window_settings.h"
#include "platform/ui/native_tray_icon.h"
#include "platform/ui/webview2/native_menu_win.h"
#include "platform/ui/webview2/tray_icon_win.h"
#include "platform/ui/webview2/webview2_host_win.h"
#include "platform/ui/webview2/window_readings_win.h"
#include "support/page_api_cases.h"
#include "windows/fake_webview2.h"
#include "windows/notification_area.h"
#include "windows/test_window.h"

namespace orivane::testing::webview2 {
namespace {

using platform::ui::webview2::HostLoop;
using platform::ui::webview2::read_win32_window;
using platform::ui::webview2::toggle_maximized;
using platform::ui::webview2::WebView2Host;
using Json = nlohmann::json;

// The studio's address; its port matches kStudioPort, and the tests below show that a page on
// another port, or on "localhost" instead of this host, is refused.
constexpr char kStudio[] = "http://127.0.0.1:4567/studio.html?v=0.2.6&t=abc";
// Handed to the bridge with every page call, next to the URL of the page that made it.
constexpr std::uint16_t kStudioPort = 4567;

// The window "main" as the application sees it, over a plain Win32 window of the same style.
class Win32Window final : public page_api::PageWindow {
 public:
  // Shown at construction, so the close-like test can check that the window is still visible after
  // the refusals, and the maximise toggle acts on a visible window.
  Win32Window() { ShowWindow(window_.get(), SW_SHOWNORMAL); }
  // The page's window reads come from the real window; the outer-size test compares them with
  // GetWindowRect.
  std::optional<platform::ui::WindowReadings> read_window() override {
    return read_win32_window(window_.get());
  }
  void toggle_maximize() override { toggle_maximized(window_.get()); }
  // The system's own, as main.cc hands it to the page API.
  std::unique_ptr<platform::ui::NativeTrayIcon> make_tray_icon(
      const platform::RgbaImage& image, const std::string& tooltip,
      platform::ui::TrayIconHandlers handlers) override {
    return platform::ui::make_tray_icon(image, tooltip, std::move(handlers));
  }
  // The system's own, as main.cc hands it to the page API.
  std::unique_ptr<platform::ui::NativeMenu> make_menu(
      platform::ui::MenuChoiceHandler on_choice) override {
    return platform::ui::webview2::make_win32_menu(window_.get(), std::move(on_choice));
  }
  // Gives the tests the handle for their own Win32 checks (IsZoomed, IsWindow, IsWindowVisible).
  HWND get() const { return window_.get(); }

 private:
  // Starts in normal placement, so the first window_is_maximized call answers false.
  TestWindow window_{{.x = 50, .y = 40, .width = 1000, .height = 700}};
};

class PageApiHostTest : public ::testing::Test {
 protected:
  // Builds the whole chain in order: description, permissions, dispatcher, events, page API,
  // bridge, then the fake WebView2 objects and the host. Calling it again replaces every member,
  // which is how the developer-tools test gets a second host.
  void make_host(bool developer_tools) {
    description_ = *app::load_app_description();
    permissions_ = std::make_unique<app::PermissionModel>(description_);
    dispatcher_ = std::make_unique<page_api::Dispatcher>(description_.commands, workers_);
    // The lambda reads host_ only when an event is delivered, so it may be made before host_ is
    // assigned below.
    events_ = std::make_unique<page_api::PageEvents>(
        [this](std::string script) { host_->evaluate_script(std::move(script)); });
    // "C:\\work" is the base that path_resolve uses, and the window getter always returns the
    // fixture's own window_.
    page_api::register_page_api(*dispatcher_,
                           page_api::PageApiContext{description_.identity.product_name, description_.identity.version, description_.identity.identifier, events_.get(),
                                               [this] { return &window_; }, "C:\\work",
                                               developer_tools, &resources_});
    // Each call passes the permission model before it reaches the dispatcher.
    bridge_ = std::make_unique<app::CommandBridge>(*permissions_, *dispatcher_);

    view_ = make<FakeWebView>();
    // The environment hands out this controller, and the controller wraps the fake view the tests
    // post through.
    controller_ = make<FakeController>(view_);
    environment_ = make<FakeEnvironment>();
    environment_->controller = controller_;
    platform::ui::WindowHandlers handlers;
    handlers.decide_navigation = [](const std::string& url,
                                    const platform::ui::NavigationRequest& request) {
      return app::decide_navigation(url, request);
    };
    handlers.open_externally = [](const std::string&) {};
    // Every message the page posts goes to the bridge as a call from window "main", and the
    // bridge's answer is what the view receives as the reply.
    handlers.on_page_call = [this](const platform::ui::PageCallSender& sender,
                                   const std::string& posted, const std::string& window_url,
                                   std::function<void(std::string)> answer) {
      bridge_->handle("main", window_url, sender, posted, kStudioPort, std::move(answer));
    };
    // A new document clears the page's listeners; the event test depends on this.
    handlers.on_new_document = [this](const std::string&) { events_->page_changed(); };
    HostLoop loop;
    // UI work is queued rather than run, so nothing reaches the page until run_ui_tasks drains the
    // queue.
    loop.post_to_ui = [this](std::function<void()> task) { ui_queue_.push_back(task); };
    loop.clear_service_workers = [](ICoreWebView2*, std::function<void()> done) { done(); };
    // The window's own settings, as main.cc makes them: the bridge with the page API.
    platform::ui::WindowSettings settings =
        app::window_settings(description_.windows.front(), "C:\\webview");
    // Overrides the window's own setting, so one description serves both the plain and the
    // developer-tools host.
    settings.developer_tools = developer_tools;
    host_ = std::make_unique<WebView2Host>(std::move(settings), std::move(handlers),
                                           std::move(loop));
    // The ASSERT only leaves make_host; a failed attach still lets the calling test go on.
    ASSERT_TRUE(host_->attach(environment_.get(), controller_.get()));
    view_->load_content(kStudio);
    // Finishes loading the studio page, so every test begins on kStudio.
    view_->complete_navigation();
  }
  void SetUp() override { make_host(false); }

  // The page at `page_url` calls `name` with `args`; answers the reply the page receives.
  Json call(const std::string& name, const Json& args = nullptr,
            const std::string& page_url = kStudio) {
    // The host reports the view's source as the calling page's URL, so it must be set before
    // posting.
    view_->source = page_url;
    const std::size_t before = view_->posted_json.size();
    view_->post_message(
        page_url, Json{{"orivane-call", 9}, {"name", name}, {"args", args.dump()}}.dump());
    run_ui_tasks();
    if (view_->posted_json.size() != before + 1) {
      ADD_FAILURE() << name << ": no single reply";
      return nullptr;
    }
    Json reply = Json::parse(view_->posted_json.back());
    // Folding refusals into an object lets each test compare success and refusal with one
    // EXPECT_EQ.
    return reply["ok"] == true ? reply["value"] : Json{{"rejection", reply["error"]}};
  }

  // Runs until the queue is empty, including tasks that queued tasks add; each task is moved out
  // and popped before it runs, so one that pushes onto the queue leaves the loop's state intact.
  void run_ui_tasks() {
    while (!ui_queue_.empty()) {
      auto task = std::move(ui_queue_.front());
      ui_queue_.pop_front();
      task();
    }
  }

  // Headless Wine has no notification area of its own.
  StandInNotificationArea notification_area_;
  // Declared before the host and the page's objects, so it is made before them and outlives them;
  // the page API reaches it through the getter.
  Win32Window window_;
  app::AppDescription description_;
  // One worker thread for the dispatcher.
  page_api::WorkerPool workers_{1};
  std::unique_ptr<app::PermissionModel> permissions_;
  std::unique_ptr<page_api::Dispatcher> dispatcher_;
  std::unique_ptr<page_api::PageEvents> events_;
  // The page's native objects, as the shell keeps them; cleared before the window goes.
  page_api::PageResources resources_;
  std::unique_ptr<app::CommandBridge> bridge_;
  ComPtr<FakeWebView> view_;
  ComPtr<FakeController> controller_;
  ComPtr<FakeEnvironment> environment_;
  // Declared after the fakes, so it is destroyed before them.
  std::unique_ptr<WebView2Host> host_;
  std::deque<std::function<void()>> ui_queue_;
};

TEST_F(PageApiHostTest, TheBridgeInjectedIntoEveryDocumentCarriesThePageApi) {
  // A single document script, installed once at attach.
  ASSERT_EQ(view_->document_scripts.size(), 1u);
  for (const char* part : {"invoke(name, args)", "event_listen", "path_join", "window_inner_size",
                           "__orivaneEvent"})
    EXPECT_NE(view_->document_scripts[0].find(part), std::string::npos) << part;
}

TEST_F(PageApiHostTest, TheStudioCallsTheOperationsWithTheirArguments) {
  EXPECT_EQ(call("app_identifier"), Json("com.orivane.app"));
  // Windows' path rules: both separators, drive letters, "\" in results.
  EXPECT_EQ(call("path_join", {{"paths", {"C:/stories", "drafts\\..", "one.md"}}}),
            Json("C:\\stories\\one.md"));
  // A relative path resolves against "C:\\work", the directory given at registration.
  EXPECT_EQ(call("path_resolve", {{"paths", {"notes"}}}), Json("C:\\work\\notes"));
  EXPECT_EQ(call("path_sep"), Json("\\"));
  // A UNC path with no drive letter still counts as absolute.
  EXPECT_EQ(call("path_is_absolute", {{"path", "\\\\server\\share"}}), Json(true));
}

TEST_F(PageApiHostTest, WindowReadsAndTheMaximiseToggleReachTheRealWindow) {
  RECT outer{};
  GetWindowRect(window_.get(), &outer);
  // The scale factor is 1.0 for this window.
  EXPECT_EQ(call("window_outer_size"), (Json{{"width", outer.right - outer.left},
                                             {"height", outer.bottom - outer.top},
                                             {"scaleFactor", 1.0}}));
  EXPECT_EQ(call("window_title"), Json("Orivane"));
  EXPECT_EQ(call("window_is_maximized"), Json(false));
  // Two toggles in turn: the first maximises the real window, the second restores it.
  EXPECT_EQ(call("window_toggle_maximize"), Json(nullptr));
  EXPECT_TRUE(IsZoomed(window_.get()));
  EXPECT_EQ(call("window_is_maximized"), Json(true));
  EXPECT_EQ(call("window_toggle_maximize"), Json(nullptr));
  EXPECT_FALSE(IsZoomed(window_.get()));
}

TEST_F(PageApiHostTest, EventsAreDeliveredToTheDocumentThatListensUntilItIsReplaced) {
  // The listener id is an unsigned number and is named again in each delivery.
  const Json id = call("event_listen", {{"event", "story-saved"}});
  ASSERT_TRUE(id.is_number_unsigned()) << id.dump();
  const std::size_t before = view_->executed.size();
  // An emit runs one script in the page: the event name, the payload as JSON and the ids of its
  // listeners.
  EXPECT_EQ(call("event_emit", {{"event", "story-saved"}, {"payload", {{"id", 3}}}}), Json(nullptr));
  ASSERT_EQ(view_->executed.size(), before + 1);
  EXPECT_EQ(view_->executed.back(),
            "window.__orivaneEvent&&window.__orivaneEvent(\"story-saved\",{\"id\":3},[" +
                id.dump() + "])");
  // A new document: the old one's listener is gone, and nothing is sent for it.
  view_->load_content(kStudio);
  // No script runs, since the only listener belonged to the replaced document.
  call("event_emit", {{"event", "story-saved"}});
  EXPECT_EQ(view_->executed.size(), before + 1);
}

TEST_F(PageApiHostTest, APageElsewhereIsRefusedEveryOperation) {
  // One page differs only in port, the other only in host name; every operation is refused from
  // both.
  for (const char* page : {"http://127.0.0.1:4568/studio.html", "http://localhost:4567/studio.html"})
    for (const auto& operation : page_api::operations()) {
      const std::string name(operation.name);
      EXPECT_EQ(call(name, nullptr, page), Json({{"rejection", "command " + name + " not allowed"}}))
          << page << " " << name;
    }
}

TEST_F(PageApiHostTest, CloseLikeOperationsAreRefusedAndTheWindowStays) {
  // Refused even from the studio itself, and the window survives all of them.
  for (const char* name : {"window_close", "window_hide", "window_set_size", "window_set_title",
                           "dialog_open", "url_open", "updater_install"})
    EXPECT_EQ(call(name), Json({{"rejection", "command " + std::string(name) + " not allowed"}}))
        << name;
  EXPECT_TRUE(IsWindow(window_.get()));
  EXPECT_TRUE(IsWindowVisible(window_.get()));
}

TEST_F(PageApiHostTest, DeveloperToolsOnlyInABuildConfiguredWithThem) {
  // With developer tools off, the view's settings, the page's toggle and the host's own open call
  // all decline.
  EXPECT_FALSE(view_->settings->dev_tools_enabled);
  EXPECT_EQ(call("window_toggle_devtools"),
            Json({{"rejection", "developer tools are not available in this build"}}));
  EXPECT_FALSE(host_->open_developer_tools());
  EXPECT_EQ(view_->dev_tools_opened, 0);

  // A rebuilt host with the tools on enables them in the settings and opens them once.
  make_host(true);
  EXPECT_TRUE(view_->settings->dev_tools_enabled);
  EXPECT_TRUE(host_->open_developer_tools());
  EXPECT_EQ(view_->dev_tools_opened, 1);
}

TEST_F(PageApiHostTest, ATrayIconThePageMakesIsShownAndItsClickReachesThePage) {
  using platform::ui::webview2::kTrayIconId;
  using platform::ui::webview2::kTrayIconMessage;
  using platform::ui::webview2::kTrayIconWindowClass;
  using platform::ui::webview2::live_win32_tray_icons;
  // The listener is made before the icon, so the click has somewhere to go.
  const Json listener = call("event_listen", {{"event", "tray-icon-click"}});
  const Json image =
      call("image_from_rgba", {{"rgba", "/wAA//8AAP//AAD//wAA/w=="}, {"width", 2}, {"height", 2}});
  const Json tray = call("tray_new", {{"image", image}, {"tooltip", "Orivane"}});
  ASSERT_TRUE(tray.is_number_unsigned()) << tray.dump();
  // Exactly one icon lives, and its message window can be found by its class.
  EXPECT_EQ(live_win32_tray_icons(), 1);
  const HWND icon_window = FindWindowW(kTrayIconWindowClass, nullptr);
  ASSERT_NE(icon_window, nullptr);

  // A click on the icon, as the notification area reports it.
  const std::size_t before = view_->executed.size();
  // The icon window gets NIN_SELECT in the low word and the icon id in the high word; its handler
  // queues the delivery, hence the drain before checking.
  SendMessageW(icon_window, kTrayIconMessage, 0, MAKELPARAM(NIN_SELECT, kTrayIconId));
  run_ui_tasks();
  ASSERT_EQ(view_->executed.size(), before + 1);
  EXPECT_EQ(view_->executed.back(),
            "window.__orivaneEvent&&window.__orivaneEvent(\"tray-icon-click\",{\"tray\":" +
                tray.dump() + "},[" + listener.dump() + "])");

  // A 300-character tooltip is still accepted.
  EXPECT_EQ(call("tray_set_tooltip", {{"rid", tray}, {"tooltip", std::string(300, 'x')}}),
            Json(nullptr));
  EXPECT_EQ(call("tray_set_image", {{"rid", tray}, {"image", image}}), Json(nullptr));
  // Closing the resource removes the icon and destroys its window.
  EXPECT_EQ(call("resource_close", {{"rid", tray}}), Json(nullptr));
  EXPECT_EQ(live_win32_tray_icons(), 0);
  EXPECT_FALSE(IsWindow(icon_window));
}

// The walk of the table (support/page_api_cases.h) through this host: every breaking call the
// rows' schemas make gets exactly its refusal, and a frame of the studio is refused every
// operation. The valid calls are the Linux window's walk: here a valid menu_popup would open the
// system's modal menu loop.
TEST_F(PageApiHostTest, EveryOperationsBreakingCallsGetTheirExactRefusal) {
  const Json image = call("image_from_rgba", {{"rgba", "AAAAAA=="}, {"width", 1}, {"height", 1}});
  const Json menu = call("menu_new", {{"items", Json::array({{{"id", "walk"}, {"text", "Walk"}}})}});
  // Live image, menu and tray icon ids for the table's cases; closed again at the end.
  const Json tray = call("tray_new", {{"image", image}, {"tooltip", "walk"}, {"menu", menu}});
  ASSERT_TRUE(image.is_number_unsigned() && menu.is_number_unsigned() && tray.is_number_unsigned())
      << image.dump() << " " << menu.dump() << " " << tray.dump();
  WalkResources resources;
  resources.live = {{"image", image.get<std::uint64_t>()},
                    {"menu", menu.get<std::uint64_t>()},
                    {"tray icon", tray.get<std::uint64_t>()}};
  // The id the cases use for a resource that does not exist.
  resources.unknown = 999'999;
  std::set<std::string> walked;
  for (const PageApiCase& c : page_api_cases(page_api::operations(), resources)) {
    // Only breaking calls are made; the valid rows are skipped.
    if (!c.refusal) continue;
    walked.insert(c.operation);
    EXPECT_EQ(call(c.operation, c.args), Json({{"rejection", *c.refusal}}))
        << c.operation << " (" << c.what << ")";
  }
  // Every operation that reads an argument has a breaking call.
  std::size_t reading = 0;
  for (const auto& operation : page_api::operations()) reading += !operation.arguments.empty();
  // Counts operations with arguments, so an operation that has arguments but no breaking call
  // leaves walked short.
  EXPECT_EQ(walked.size(), reading);

  // A frame's calls carry ids 101 upward; each reply must carry its own id and come back in
  // posting order, refused.
  auto frame = view_->create_frame();
  std::int64_t id = 100;
  for (const auto& operation : page_api::operations())
    frame->post("http://localhost:4567/frame.html",
                Json{{"orivane-call", ++id}, {"name", operation.name}}.dump());
  run_ui_tasks();
  ASSERT_EQ(frame->posted_json.size(), page_api::operations().size());
  // Reset so the expected reply ids match those just posted.
  id = 100;
  for (std::size_t i = 0; i < frame->posted_json.size(); ++i) {
    const std::string name(page_api::operations()[i].name);
    EXPECT_EQ(Json::parse(frame->posted_json[i]),
              (Json{{"orivane-reply", ++id}, {"ok", false}, {"error", "command " + name + " not allowed"}}))
        << name;
  }
  EXPECT_EQ(call("resource_close", {{"rid", tray}}), Json(nullptr));
}

// The bounds count UTF-8 bytes, as the page's text reaches the host in UTF-16: 20,000 Arabic
// letters (40,000 bytes, 20,000 UTF-16 units) are delivered whole; 32,800 (65,600 bytes, but
// fewer UTF-16 units than the bound) make a call too long.
TEST_F(PageApiHostTest, AnArabicPayloadIsBoundedInUtf8Bytes) {
  // Each "ع" is two UTF-8 bytes but one UTF-16 unit.
  const auto arabic = [](std::size_t letters) {
    std::string text;
    for (std::size_t i = 0; i < letters; ++i) text += "ع";
    return text;
  };
  const Json id = call("event_listen", {{"event", "story-saved"}});
  ASSERT_TRUE(id.is_number_unsigned()) << id.dump();
  const std::size_t before = view_->executed.size();
  const Json story = {{"text", arabic(20'000)}};
  EXPECT_EQ(call("event_emit", {{"event", "story-saved"}, {"payload", story}}), Json(nullptr));
  ASSERT_EQ(view_->executed.size(), before + 1);
  const std::string& delivery = view_->executed.back();
  const std::string head = "window.__orivaneEvent&&window.__orivaneEvent(\"story-saved\",";
  ASSERT_TRUE(delivery.starts_with(head)) << delivery.substr(0, 80);
  const std::string tail = ",[" + id.dump() + "])";
  ASSERT_TRUE(delivery.ends_with(tail));
  // The payload between the fixed head and tail parses back to the very object emitted, so no
  // letters were lost or cut.
  EXPECT_EQ(Json::parse(delivery.substr(head.size(), delivery.size() - head.size() - tail.size())),
            story);

  EXPECT_EQ(call("event_emit", {{"event", "story-saved"}, {"payload", {{"text", arabic(32'800)}}}}),
            Json({{"rejection", app::oversized_arguments_message(
                                    "event_emit", app::kMaxCallArgumentsBytes)}}));
  // The refused emit runs no script.
  EXPECT_EQ(view_->executed.size(), before + 1);
}

}  // namespace
}  // namespace orivane::testing::webview2
