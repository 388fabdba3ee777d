// The single-instance guard on Windows with real processes: this test program starts copies of
// itself which, told so by ORIVANE_INSTANCE_HELPER, act as a start of the shell before any test
// runs. Each test meets in a place of its own, so no real copy of the program is reached.
#include "platform/instance_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/instance_guard_cases.h"
#include "support/temp_dir.h"
#include "support/windows_process.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
using orivane::testing::start_helper;
using orivane::testing::TempDir;

constexpr std::string_view kIdentifier = "com.orivane.app";

InstancePlace place_in(const Path& dir) { return InstancePlace{dir, Path()}; }

const char* role_name(InstanceGuard::Role role) {
  switch (role) {
    case InstanceGuard::Role::kRunningCopy:
      return "running-copy";
    case InstanceGuard::Role::kHandedOver:
      return "handed-over";
    case InstanceGuard::Role::kNoAnswer:
      return "no-answer";
  }
  return "?";
}

// An argument on one line of the helper's output: a line break in it is written as "\\n".
std::string one_line(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
  return line;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The hidden window of the running copy in process `pid`, found as a later start finds it.
HWND running_copy_window(DWORD pid) {
  for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    wchar_t name[256] = {};
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == pid && ::GetClassNameW(window, name, 256) > 0 &&
        std::wstring(name).starts_with(L"com.orivane.app.instance"))
      return window;
  }
  return nullptr;
}

// Another program of the desktop: sends each message the guard's window takes from its own
// threads (WM_APP + 1 and + 2) to the running copy in process ORIVANE_INSTANCE_TARGET, with the
// number ORIVANE_INSTANCE_LPARAM as its parameters, and prints "sent".
void knock_as_another_program() {
  wchar_t target[32] = {};
  wchar_t lparam[32] = {};
  ::GetEnvironmentVariableW(L"ORIVANE_INSTANCE_TARGET", target, 32);
  ::GetEnvironmentVariableW(L"ORIVANE_INSTANCE_LPARAM", lparam, 32);
  HWND window = running_copy_window(static_cast<DWORD>(std::wcstoul(target, nullptr, 10)));
  if (window == nullptr) {
    say("no window");
    ::ExitProcess(2);
  }
  const auto value = static_cast<LPARAM>(std::wcstoull(lparam, nullptr, 10));
  for (UINT message : {WM_APP + 2, WM_APP + 1, WM_APP + 2}) {
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, message, static_cast<WPARAM>(value), value, SMTO_BLOCK, 20000,
                          &answer);
  }
  say("sent");
  ::ExitProcess(0);
}

// "serve": what the shell's entry does, then each hand-over is printed as "got <cwd>" and one
// "arg <text>" line per argument. "silent": takes the guard and never looks at its messages.
// "knock": knock_as_another_program().
[[maybe_unused]] const bool kHelperRan = [] {
  wchar_t mode[32] = {};
  wchar_t place[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"ORIVANE_INSTANCE_HELPER", mode, 32) == 0) return false;
  if (std::wstring(mode) == L"knock") knock_as_another_program();
  ::GetEnvironmentVariableW(L"ORIVANE_INSTANCE_PLACE", place, MAX_PATH);
  auto guard = acquire_instance_guard(kIdentifier, place_in(Path(place)), 5s);
  if (!guard) {
    say("error " + guard.error().message);
    ::ExitProcess(3);
  }
  say(role_name(guard->role()));
  if (!guard->is_running_copy()) ::ExitProcess(0);
  if (std::wstring(mode) == L"silent") ::Sleep(INFINITE);
  for (;;) {
    if (auto over = guard->accept_hand_over(3600s)) {
      say("got " + path_text(over->cwd));
      for (const auto& arg : over->args) say("arg " + one_line(arg));
      say("end");
    }
  }
}();

orivane::testing::HelperProcess start_copy(const std::string& mode, const Path& place,
                                           const std::vector<std::string>& args = {},
                                           const std::optional<Path>& cwd = {}) {
  return start_helper(
      orivane::testing::own_executable(), args,
      {{"ORIVANE_INSTANCE_HELPER", mode}, {"ORIVANE_INSTANCE_PLACE", path_text(place)}}, cwd);
}

TEST(WindowsInstanceGuard, LaterStartHandsItsArgumentsAndFolderToTheRunningCopy) {
  TempDir temp;
  auto first = start_copy("serve", temp.path());
  ASSERT_EQ(first.read_line(), "running-copy");

  const std::vector<std::string>& args = orivane::testing::kHandOverArguments;
  const Path cwd = temp.make_dir("somewhere else ü");
  auto later = start_copy("serve", temp.path(), args, cwd);
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0ul);

  EXPECT_EQ(first.read_line(), "got " + path_text(cwd));
  for (const auto& arg : args) EXPECT_EQ(first.read_line(), "arg " + one_line(arg));
  EXPECT_EQ(first.read_line(), "end");
}

TEST(WindowsInstanceGuard, InThisProcessTheSecondAcquireHandsOverToTheFirst) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  // A copy started meanwhile is served through the guard's window.
  auto later = start_copy("serve", temp.path(), {"x"});
  auto over = guard->accept_hand_over(20s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->args, std::vector<std::string>{"x"});
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0ul);
}

TEST(WindowsInstanceGuard, WhatALaterStartBecomesFollowsWhatHoldsTheGuard) {
  for (const auto& c : orivane::testing::kHolderCases) {
    TempDir temp;
    orivane::testing::expect_later_start(
        c, place_in(temp.path()),
        [&](const std::string& mode) { return start_copy(mode, temp.path()); },
        [](orivane::testing::HelperProcess& copy) { copy.kill(); }, 1500ms);
  }
}

TEST(WindowsInstanceGuard, PlacesOfTwoTestsNeverMeet) {
  TempDir one;
  TempDir two;
  auto first = acquire_instance_guard(kIdentifier, place_in(one.path()));
  auto second = acquire_instance_guard(kIdentifier, place_in(two.path()));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->is_running_copy());
  EXPECT_TRUE(second->is_running_copy());
}

HWND running_copy_window() { return running_copy_window(::GetCurrentProcessId()); }

// A window message says whatever its sender writes into it, its "own" process id included: a
// hand-over comes only through the pipe, whose client the system names.
TEST(WindowsInstanceGuard, AWindowMessageNamingAProcessIsNoHandOver) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  HWND window = running_copy_window();
  ASSERT_NE(window, nullptr);
  const std::string message = encode_hand_over(HandOver{{"forged"}, temp.path()});
  COPYDATASTRUCT data{};
  // The form a hand-over had: a tag and a process id of this user in dwData.
  data.dwData = (0x4F52564EULL << 32) | ::GetCurrentProcessId();
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<char*>(message.data());
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 2000,
                        &answer);
  EXPECT_EQ(guard->accept_hand_over(300ms), std::nullopt);

  // A start through the pipe is still taken.
  auto later = start_copy("serve", temp.path(), {"real"});
  auto over = guard->accept_hand_over(20s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->args, std::vector<std::string>{"real"});
  EXPECT_EQ(later.read_line(), "handed-over");
}

// The guard's window takes messages of any program on the desktop, whose parameters may name an
// address in this process: here that of a hand-over the window would take as its pipe's. Nothing
// such a message carries is followed; a start through the pipe is still taken.
TEST(WindowsInstanceGuard, AnotherProgramsMessageCarriesNothingTheWindowFollows) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  const HandOver forged{{"forged"}, temp.path()};
  auto knocker = start_helper(
      orivane::testing::own_executable(), {},
      {{"ORIVANE_INSTANCE_HELPER", "knock"},
       {"ORIVANE_INSTANCE_TARGET", std::to_string(::GetCurrentProcessId())},
       {"ORIVANE_INSTANCE_LPARAM", std::to_string(reinterpret_cast<std::uintptr_t>(&forged))}});
  // The knocks are answered while this thread waits for hand-overs.
  std::vector<HandOver> taken;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!knocker.wait(0ms) && std::chrono::steady_clock::now() < give_up) {
    if (auto over = guard->accept_hand_over(100ms)) taken.push_back(std::move(*over));
  }
  if (auto over = guard->accept_hand_over(300ms)) taken.push_back(std::move(*over));
  EXPECT_EQ(knocker.read_line(), "sent");
  EXPECT_TRUE(taken.empty()) << "took a hand-over with the arguments " << taken.front().args[0];

  auto later = start_copy("serve", temp.path(), {"real"});
  auto over = guard->accept_hand_over(20s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->args, std::vector<std::string>{"real"});
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0ul);
}

TEST(WindowsInstanceGuard, WireFormCarriesAWideFolderAsUtf8) {
  const HandOver over{{"a", "", "ü"}, Path(L"C:\\Users\\\u0642\u0635\u0629\\x y")};
  const std::string bytes = encode_hand_over(over);
  EXPECT_NE(bytes.find("C:\\Users\\قصة\\x y"), std::string::npos);
  EXPECT_EQ(decode_hand_over(bytes), over);
}

}  // namespace
}  // namespace orivane::platform
