// The status page's folder button when a pick goes wrong, in the real program under Xvfb: the
// page itself must turn a rejection into its message and stay ready for another try.
#include <gtest/gtest.h>

#include "support/e2e_harness.h"
#include "support/page_probe.h"

namespace orivane::testing {
namespace {

using nlohmann::json;

constexpr std::string_view kCreateFolderFailed = "تعذّر إنشاء المجلد ";


bool pick_shown(const json& page) {
  return page.is_object() && page.contains("pick_hidden") && page["pick_hidden"] == json(false);
}

TEST(StatusPage, RefusedPickShowsTheRejectionTextAndKeepsTheButton) {
  TempDir picked_parent;
  // Other content and a file where the inner folder "Orivane" must go: the choice is refused.
  const auto picked = picked_parent.make_dir("usb");
  picked_parent.write("usb/notes.txt", "x");
  picked_parent.write("usb/Orivane", "a file, not a folder");
  const std::string missing = "/nonexistent/orivane-e2e/stories";
  ShellInstall shell({.data_dir_txt = missing, .pick = picked.string()});
  shell.start();
  const json before = shell.wait_for_page(pick_shown);
  const std::string missing_message = text(before, "msg");

  shell.drive("document.getElementById('pick').click()");
  json page = shell.wait_for_page(
      [&](const json& p) { return text(p, "msg") != missing_message && !text(p, "msg").empty(); });

  const std::string message = text(page, "msg");
  EXPECT_TRUE(
      message.starts_with(std::string(kCreateFolderFailed) + (picked / "Orivane").string() + ": "))
      << "the plain rejection text, not an error object's form: " << message;
  EXPECT_EQ(text(page, "msg_class"), "bad") << "the message keeps the error colour";
  EXPECT_TRUE(pick_shown(page)) << "the user can try again";
  EXPECT_EQ(read_text(shell.app_data_dir() / "data_dir.txt"), missing);
  EXPECT_TRUE(shell.backend_record().empty());
}

// A screen reader hears the message when it changes, and someone on the keyboard alone lands on
// the button and can use it without the mouse.
TEST(StatusPage, TheMessageIsAnnouncedAndTheButtonTakesTheKeyboardFocus) {
  TempDir picked_parent;
  const auto picked = picked_parent.make_dir("usb");
  picked_parent.write("usb/Orivane", "a file, not a folder");
  ShellInstall shell({.data_dir_txt = "/nonexistent/orivane-e2e/stories", .pick = picked.string()});
  shell.start();
  const json before = shell.wait_for_page(pick_shown);
  shell.drive(
      "window.orivaneProbe = {active: document.activeElement.id,"
      " role: document.getElementById('msg').getAttribute('role'),"
      " live: document.getElementById('msg').getAttribute('aria-live')}");
  const json page = shell.wait_for_page(
      [](const json& p) { return p.is_object() && p.contains("probe") && p["probe"].is_object(); });
  EXPECT_EQ(page["probe"]["active"], json("pick")) << page.dump();
  EXPECT_EQ(page["probe"]["role"], json("status"));
  EXPECT_EQ(page["probe"]["live"], json("polite"));

  // Enter on the focused button, as a keyboard sends it: the pick runs (and is refused here).
  shell.press_key("Return");
  const json after = shell.wait_for_page([&](const json& p) {
    return text(p, "msg") != text(before, "msg") && !text(p, "msg").empty();
  });
  EXPECT_TRUE(text(after, "msg").starts_with(kCreateFolderFailed)) << text(after, "msg");
}

}  // namespace
}  // namespace orivane::testing
