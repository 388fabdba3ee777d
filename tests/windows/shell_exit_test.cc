// Every way the program ends takes the page's native objects with it, tray icons first: the
// assembled application (app::Shell) with the page's tray icon a real Win32 one, and each way out
// that does not pass through the window's close (a restart, the installer taking over, the version
// an update kept starting in place of this one) stood in for at the platform's seam, where the
// test looks at the notification area at the moment the process would end.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_description.h"
#include "app/main_window.h"
#include "app/shell.h"
#include "platform/base64.h"
#include "platform/ui/native_tray_icon.h"
#include "platform/ui/webview2/tray_icon_win.h"
#include "support/temp_dir.h"
#include "updates/update_state.h"
#include "support/windows_process.h"
#include "windows/notification_area.h"

namespace orivane::testing {
namespace {

using Json = nlohmann::json;
using platform::ui::webview2::live_win32_tray_icons;

constexpr char kStatusPage[] = "orivane://app/index.html";
constexpr char kStatusPageOrigin[] = "orivane://app";  // as the window host names the caller's

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window "main" as far as the page's tray icons need it: they are the system's own.
class TrayOnlyWindow final : public app::MainWindow {
 public:
  void evaluate_script(std::string) override {}
  void navigate(std::string) override {}
  void show_status_page() override {}
  void reload() override {}
  void bring_forward() override {}
  std::unique_ptr<platform::ui::NativeTrayIcon> make_tray_icon(
      const platform::RgbaImage& image, const std::string& tooltip,
      platform::ui::TrayIconHandlers handlers) override {
    return platform::ui::make_tray_icon(image, tooltip, std::move(handlers));
  }
};

class NoNetwork final : public platform::HttpClient {
 public:
  Result<platform::HttpResponse> get(const std::string&, const std::string&,
                                     const platform::HttpLimits&) override {
    return Error{"no network in this test"};
  }
};

// Where the process would end, what the test sees there.
struct EndSeen {
  std::string where;
  int live_icons = -1;
  std::size_t icons_in_area = 0;
};

class SeamLauncher final : public platform::InstallerLauncher {
 public:
  std::function<void(const std::string&)> seen;
  bool starts = true;
  Result<void> start(const platform::InstallerCommand&) override {
    seen("installer start");
    if (!starts) return Error{"the installer could not be started"};
    return {};
  }
  void exit_process(int) override { seen("exit"); }
};

class SeamKeptInstalls final : public platform::KeptInstalls {
 public:
  std::function<void(const std::string&)> seen;
  std::optional<platform::KeptInstall> find() override {
    return platform::KeptInstall{"C:\\Orivane.old", "0.2.5"};
  }
  Result<void> remove(const platform::KeptInstall&) override { return {}; }
  Error go_back(const platform::KeptInstall&, const std::function<void()>& before_start) override {
    before_start();
    seen("previous version start");
    return Error{"stood in for"};
  }
};

class ShellExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto description = app::load_app_description();
    ASSERT_TRUE(description);
    description_ = std::move(*description);
    const auto fixture = helper_program("signed-installer");
    installer_ = read_file(fixture / "installer.exe");
    signature_ = platform::encode_base64(read_file(fixture / "installer.exe.minisig"));
    ASSERT_FALSE(installer_.empty()) << "no signed stand-in installer in " << fixture;

    auto seen = [this](const std::string& where) {
      ends_.push_back(EndSeen{where, live_win32_tray_icons(), area_.icons().size()});
    };
    launcher_.seen = seen;
    kept_.seen = seen;
    app::ShellServices services;
    services.user_folders.app_data_root = temp_.path() / "AppData";
    services.resource_dir = temp_.path();
    services.temp_root = temp_.path();
    services.http = &http_;
    services.launcher = &launcher_;
    services.kept_installs = &kept_;
    services.restart = [seen] { seen("restart"); };
    services.release_instance_guard = [] {};
    services.update_pubkey = read_file(fixture / "pubkey.b64");
    services.workers = 1;
    shell_ = std::make_unique<app::Shell>(description_, std::move(services));
    shell_->attach_window(&window_);
  }
  void TearDown() override {
    if (shell_) shell_->attach_window(nullptr);
  }

  // The status page calls `name`; the answer it gets, or nothing when the call is not answered.
  std::optional<std::string> call(const std::string& name, const Json& args = nullptr) {
    std::optional<std::string> answer;
    platform::ui::PageCallSender sender;
    sender.document_url = kStatusPage;
    sender.security_origin = kStatusPageOrigin;
    shell_->handle_page_call(
        "main", sender,
        Json{{"orivane-call", 1}, {"name", name}, {"args", args.dump()}}.dump(), kStatusPage,
        [&answer](std::string reply) { answer = std::move(reply); });
    return answer;
  }

  // The page's tray icon, shown in the notification area.
  void make_tray_icon() {
    // Two by two red pixels, as the page's script sends bytes: in Base64.
    const auto image =
        call("image_from_rgba", {{"rgba", "/wAA//8AAP//AAD//wAA/w=="}, {"width", 2}, {"height", 2}});
    ASSERT_TRUE(image);
    const Json image_id = Json::parse(*image, nullptr, false);
    ASSERT_TRUE(image_id.contains("value")) << *image;
    const auto tray = call("tray_new", {{"image", image_id["value"]}, {"tooltip", "Orivane"}});
    ASSERT_TRUE(tray);
    ASSERT_TRUE(Json::parse(*tray, nullptr, false).value("ok", false)) << *tray;
    ASSERT_EQ(live_win32_tray_icons(), 1);
    if (area_.standing_in()) ASSERT_EQ(area_.icons().size(), 1u);
  }

  // Each place where the process would have ended, with no icon of the page left at any of them.
  void expect_ends_without_icons(const std::vector<std::string>& where) {
    std::vector<std::string> seen_where;
    for (const EndSeen& end : ends_) {
      seen_where.push_back(end.where);
      EXPECT_EQ(end.live_icons, 0) << "an icon still shows when the process ends at " << end.where;
      EXPECT_EQ(end.icons_in_area, 0u) << end.where;
    }
    EXPECT_EQ(seen_where, where);
  }

  // Headless Wine has no notification area of its own.
  StandInNotificationArea area_;
  TempDir temp_;
  app::AppDescription description_;
  NoNetwork http_;
  SeamLauncher launcher_;
  SeamKeptInstalls kept_;
  TrayOnlyWindow window_;
  std::unique_ptr<app::Shell> shell_;
  std::vector<EndSeen> ends_;
  std::string installer_;
  std::string signature_;
};

TEST_F(ShellExitTest, TheStatusPagesRestartTakesTheIconFirst) {
  make_tray_icon();
  call("restart_program");
  expect_ends_without_icons({"restart"});
}

TEST_F(ShellExitTest, ANewStoriesFolderRestartsWithoutTheIcon) {
  make_tray_icon();
  shell_->state().picked_folder.put(temp_.make_dir("stories"));
  call("apply_data_folder");
  expect_ends_without_icons({"restart"});
}

TEST_F(ShellExitTest, TheInstallerTakesOverWithoutTheIcon) {
  make_tray_icon();
  shell_->state().ready_update.put(
      updates::DownloadedUpdate{{"99.0.0", "https://127.0.0.1/installer.exe", signature_}, installer_});
  call("install_update");
  expect_ends_without_icons({"installer start", "exit"});
}

TEST_F(ShellExitTest, AnInstallThatFailsRestartsWithoutTheIcon) {
  struct Case {
    const char* name;
    bool signed_installer;  // false: the second signature test fails before anything starts
    std::vector<std::string> ends;
  };
  for (const Case& c : {Case{"installer not started", true, {"installer start", "restart"}},
                        Case{"signature refused", false, {"restart"}}}) {
    SCOPED_TRACE(c.name);
    ends_.clear();
    launcher_.starts = false;
    make_tray_icon();
    shell_->state().ready_update.put(updates::DownloadedUpdate{
        {"99.0.0", "https://127.0.0.1/installer.exe", c.signed_installer ? signature_ : "AAAA"},
        installer_});
    call("install_update");
    expect_ends_without_icons(c.ends);
  }
}

// A start that failed before the backend was tried (a missing stories folder, say) offers no
// going back, which would not mend it: the call is refused and the program goes on, icon and all.
TEST_F(ShellExitTest, AStartThatNeverTriedTheBackendOffersNoGoingBack) {
  shell_->start_up_steps().start_failed();
  make_tray_icon();
  const auto answer = call("go_back_to_previous_version");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(Json::parse(*answer, nullptr, false).value("ok", true)) << *answer;
  expect_ends_without_icons({});
  EXPECT_EQ(live_win32_tray_icons(), 1);
}

}  // namespace
}  // namespace orivane::testing
