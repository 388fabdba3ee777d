// The single-instance guard with real processes: this test program starts copies
// of itself which, told so by ORIVANE_INSTANCE_HELPER, act as a start of the shell before any test
// runs (see run_helper_if_asked below).
#include "platform/instance_guard.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/instance_dir_posix.h"
#include "platform/scoped_fd_posix.h"
#include "support/child_process.h"
#include "support/instance_guard_cases.h"
#include "support/temp_dir.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
using orivane::testing::spawn_process;
using orivane::testing::TempDir;
using orivane::testing::wait_for_exit_code;

constexpr std::string_view kIdentifier = "com.orivane.app";

InstancePlace place_in(const Path& runtime_dir) { return InstancePlace{runtime_dir, Path()}; }

// --- What a copy of this program does when started as a helper -----------------------------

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

void say(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// "start": what the shell's entry does. A running copy then serves hand-overs ("serve") or holds
// the lock without ever answering ("silent") until it is killed.
[[noreturn]] void start_helper(const std::string& mode) {
  const Path dir = std::getenv("ORIVANE_INSTANCE_DIR");
  auto guard = acquire_instance_guard(kIdentifier, place_in(dir));
  if (!guard) {
    say("error " + guard.error().message);
    std::_Exit(3);
  }
  say(role_name(guard->role()));
  if (!guard->is_running_copy()) std::_Exit(0);
  for (;;) {
    if (mode == "silent") {
      ::pause();
    } else if (auto over = guard->accept_hand_over(3600s)) {
      say("got " + over->cwd.string());
    }
  }
}

bool run_helper_if_asked() {
  const char* mode = std::getenv("ORIVANE_INSTANCE_HELPER");
  if (!mode) return false;
  start_helper(mode);
}
[[maybe_unused]] const bool helper_ran = run_helper_if_asked();

// --- Starting helpers --------------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout

  // One line of the child's output, without the newline; "" at its end.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // The exit status, or 128 + signal.
  int wait() {
    const int code = wait_for_exit_code(pid);
    ::close(out);
    return code;
  }
};

Child start_helper_process(const std::string& mode, const Path& dir,
                           const std::vector<std::string>& args = {}, const Path& cwd = {}) {
  std::vector<std::string> argv{"/proc/self/exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment{"ORIVANE_INSTANCE_HELPER=" + mode,
                                       "ORIVANE_INSTANCE_DIR=" + dir.native()};
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  // argv[0] stays "/proc/self/exe", as the hand-over reads the arguments after it.
  Child child;
  child.pid = spawn_process({.argv = argv,
                             .environment = environment,
                             .working_dir = cwd.empty() ? std::nullopt : std::optional<Path>(cwd),
                             .stdout_fd = pipe_fds[1]});
  EXPECT_GE(child.pid, 0);
  ::close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// --- Tests -------------------------------------------------------------------------------------

TEST(InstanceGuard, LaterStartHandsOverItsArgumentsAndFolderThenEnds) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard) << guard.error().message;
  ASSERT_TRUE(guard->is_running_copy());

  const std::vector<std::string>& args = orivane::testing::kHandOverArguments;
  const Path cwd = temp.make_dir("somewhere else");
  Child later = start_helper_process("serve", temp.path(), args, cwd);

  auto over = guard->accept_hand_over(10s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(*over, (HandOver{args, cwd.native()}));
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0);
}

TEST(InstanceGuard, SecondGuardInTheSameProcessDoesNotTakeTheLock) {
  TempDir temp;
  auto first = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(first && first->is_running_copy());
  auto second = std::async(std::launch::async, [&] {
    return acquire_instance_guard(kIdentifier, place_in(temp.path()));
  });
  auto over = first->accept_hand_over(10s);
  auto second_guard = second.get();
  ASSERT_TRUE(second_guard) << second_guard.error().message;
  EXPECT_EQ(second_guard->role(), InstanceGuard::Role::kHandedOver);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->cwd, std::filesystem::current_path().native());
}

TEST(InstanceGuard, KilledHolderFreesTheLockAndItsLeftoverSocketIsReplaced) {
  TempDir temp;
  Child holder = start_helper_process("serve", temp.path());
  ASSERT_EQ(holder.read_line(), "running-copy");
  {
    auto probe = acquire_instance_guard(kIdentifier, place_in(temp.path()));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->role(), InstanceGuard::Role::kHandedOver);
  }
  ::kill(holder.pid, SIGKILL);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  const Path socket_path = temp.path() / "com.orivane.app.sock";
  ASSERT_TRUE(std::filesystem::is_socket(socket_path)) << "the crash should leave the socket";

  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard) << guard.error().message;
  ASSERT_TRUE(guard->is_running_copy());
  Child later = start_helper_process("serve", temp.path(), {"again"});
  auto over = guard->accept_hand_over(10s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->args, std::vector<std::string>{"again"});
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0);
}

TEST(InstanceGuard, WhatALaterStartBecomesFollowsWhatHoldsTheGuard) {
  for (const auto& c : orivane::testing::kHolderCases) {
    TempDir temp;
    orivane::testing::expect_later_start(
        c, place_in(temp.path()),
        [&](const std::string& mode) { return start_helper_process(mode, temp.path()); },
        [](Child& copy) {
          ::kill(copy.pid, SIGKILL);
          copy.wait();
        },
        500ms);
  }
}

TEST(InstanceGuard, ReleaseLetsTheNextStartBecomeTheRunningCopy) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  guard->release();
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "com.orivane.app.sock"));
  EXPECT_FALSE(guard->accept_hand_over(0ms));
  guard->release();  // twice is harmless

  Child next = start_helper_process("serve", temp.path());
  EXPECT_EQ(next.read_line(), "running-copy");
  ::kill(next.pid, SIGKILL);
  next.wait();
}

TEST(InstanceGuard, HandOverFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a peer as another user";
  TempDir temp;
  const Path dir = temp.make_dir("run");
  auto guard = acquire_instance_guard(kIdentifier, place_in(dir));
  ASSERT_TRUE(guard && guard->is_running_copy());
  // Open the folder, the lock and the socket to everyone, so that only the peer check stands
  // between another user and the running copy.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "com.orivane.app.lock").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "com.orivane.app.sock").c_str(), 0666), 0);

  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(20);
    // The socket is within reach: a plain connection succeeds.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir / "com.orivane.app.sock").c_str());
    int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      std::_Exit(21);
    // A connection of another user is closed unread: a hand-over on it reaches nobody.
    const char hand_over[] = "orivane hand-over from a stranger";
    (void)::send(probe, hand_over, sizeof hand_over, MSG_NOSIGNAL);
    char answer = 0;
    const bool answered = ::recv(probe, &answer, 1, 0) > 0;
    ::close(probe);
    if (answered) std::_Exit(23);
    // Nor does the other user's guard take this user's folder for its own: it is not the
    // other user's, so that guard goes to its own cache folder (here none: it fails).
    auto later = acquire_instance_guard(kIdentifier, place_in(dir), 5s);
    std::_Exit(later ? 10 + static_cast<int>(later->role()) : 22);
  }
  // Served from a thread started after the fork, so the child copies no running thread.
  std::atomic<bool> done{false};
  std::atomic<int> received{0};
  std::thread server([&] {
    while (!done)
      if (guard->accept_hand_over(100ms)) ++received;
  });
  int status = 0;
  ::waitpid(stranger, &status, 0);
  done = true;
  server.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 22);
  EXPECT_EQ(received, 0);

  // The guard still serves its own user afterwards.
  Child later = start_helper_process("serve", dir, {"mine"});
  auto over = guard->accept_hand_over(10s);
  ASSERT_TRUE(over.has_value());
  EXPECT_EQ(over->args, std::vector<std::string>{"mine"});
  EXPECT_EQ(later.wait(), 0);
}

void make_folder(const Path& path, mode_t mode) {
  std::filesystem::create_directory(path);
  ::chmod(path.c_str(), mode);
}

TEST(InstanceGuard, PrivateFallbackFolderIsCreatedOrRefusedWhenUnsafe) {
  struct Case {
    const char* name;
    std::function<void(const Path& where)> prepare;  // `where` is the folder the guard will use
    bool accepted;
  };
  const std::vector<Case> cases{
      {"absent", [](const Path&) {}, true},
      {"ours, private", [](const Path& p) { make_folder(p, 0700); }, true},
      {"open to others", [](const Path& p) { make_folder(p, 0777); }, false},
      {"link to a folder",
       [](const Path& p) {
         make_folder(p.parent_path() / "elsewhere", 0700);
         std::filesystem::create_directory_symlink(p.parent_path() / "elsewhere", p);
       },
       false},
      {"a file",
       [](const Path& p) {
         std::FILE* f = std::fopen(p.c_str(), "w");
         std::fclose(f);
       },
       false},
      {"someone else's",
       [](const Path& p) {
         make_folder(p, 0700);
         // Only root may give a folder away; for anyone else this case becomes "absent".
         if (::chown(p.c_str(), ::geteuid() + 1, ::getegid()) != 0) std::filesystem::remove(p);
       },
       ::geteuid() != 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    // The user's cache folder, which may not exist yet.
    const Path cache = temp.path() / "home/.cache";
    const Path where = cache / "com.orivane.app";
    std::filesystem::create_directories(cache);
    c.prepare(where);
    std::error_code not_empty;
    std::filesystem::remove(cache, not_empty);  // only when "absent": its parents are made too
    auto dir = prepare_instance_dir(InstancePlace{std::nullopt, cache}, kIdentifier);
    EXPECT_EQ(dir.has_value(), c.accepted) << (dir ? "" : dir.error().message);
    if (c.accepted && dir) {
      EXPECT_EQ(*dir, where);
      struct stat info;
      ASSERT_EQ(::lstat(where.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      EXPECT_TRUE(acquire_instance_guard(kIdentifier, InstancePlace{std::nullopt, cache}));
    }
  }
  EXPECT_FALSE(prepare_instance_dir(InstancePlace{std::nullopt, Path()}, kIdentifier));
  EXPECT_FALSE(prepare_instance_dir(InstancePlace{std::nullopt, Path("relative")}, kIdentifier));
}

TEST(InstanceDir, ThePlaceFollowsTheEnvironmentAndIgnoresRelativeValues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<Path> private_dir;
    Path fallback_parent;
  };
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}}, Path("/run/user/7"), "/h/.cache"},
      {{{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", "/c"}, {"HOME", "/h"}}, std::nullopt, "/c"},
      {{{"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", "c"}, {"HOME", "/h"}},
       std::nullopt,
       "/h/.cache"},
      {{{"HOME", ""}}, std::nullopt, "/account/.cache"},
      {{}, std::nullopt, "/account/.cache"},
  };
  for (const Case& c : cases) {
    const InstancePlace place = instance_place_from(
        [&](const char* name) -> const char* {
          for (const auto& [key, value] : c.variables)
            if (key == name) return value.c_str();
          return nullptr;
        },
        Path("/account"));
    EXPECT_EQ(place.private_dir, c.private_dir);
    EXPECT_EQ(place.fallback_parent, c.fallback_parent);
  }
}

// The session's runtime folder holds the lock only when it is this user's and closed to others'
// writing; any other (another user's 0700 folder, a shared 1777 one, a link) sends it to the
// cache folder, where the installer looks by the same rule.
TEST(InstanceDir, OnlyTheUsersOwnRuntimeFolderHoldsTheLock) {
  struct Case {
    const char* name;
    std::function<void(const Path& runtime)> prepare;
    bool runtime_used;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases{
      {"ours, 0700", [](const Path& p) { make_folder(p, 0700); }, true},
      {"ours, 0755", [](const Path& p) { make_folder(p, 0755); }, true},
      {"ours, open to the group", [](const Path& p) { make_folder(p, 0770); }, false},
      {"shared, 1777", [](const Path& p) { make_folder(p, 01777); }, false},
      {"someone else's, 0700",
       [](const Path& p) {
         make_folder(p, 0700);
         // Only root may give a folder away; for anyone else the case is left out below.
         if (::chown(p.c_str(), ::geteuid() + 1, ::getegid()) != 0) std::filesystem::remove(p);
       },
       !root},
      {"link to ours",
       [](const Path& p) {
         make_folder(p.parent_path() / "elsewhere", 0700);
         std::filesystem::create_directory_symlink(p.parent_path() / "elsewhere", p);
       },
       false},
      {"absent", [](const Path&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name).starts_with("someone") && !root) continue;
    TempDir temp;
    const Path runtime = temp.path() / "runtime";
    const Path cache = temp.path() / "cache";
    c.prepare(runtime);
    EXPECT_EQ(is_users_private_folder(runtime), c.runtime_used);
    auto dir = prepare_instance_dir(InstancePlace{runtime, cache}, kIdentifier);
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_EQ(*dir, c.runtime_used ? runtime : cache / "com.orivane.app");
    auto guard = acquire_instance_guard(kIdentifier, InstancePlace{runtime, cache});
    ASSERT_TRUE(guard) << guard.error().message;
    EXPECT_TRUE(std::filesystem::exists(*dir / "com.orivane.app.lock"));
  }
}

// --- The running copy's main loop under a flood of connections of its own user ----------------

// Runs the default main context until `done` holds or `turns` blocking turns have passed; a
// timeout source wakes each turn so that a quiet loop still ends.
void run_loop_until(const std::function<bool()>& done, int turns = 200) {
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  for (int turn = 0; turn < turns && !done(); ++turn) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

// Dispatches whatever is ready without waiting, a bounded number of times.
void drain_loop() {
  for (int turn = 0; turn < 10000 && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
}

int open_descriptor_count() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

ScopedFd connect_to(const Path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  ScopedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return fd;
}

TEST(InstanceGuard, IdleConnectionsHoldFewDescriptorsAndARealStartGetsThrough) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  std::vector<HandOver> received;
  guard->watch([&](HandOver over) { received.push_back(std::move(over)); });
  drain_loop();

  // Before: every idle connection was held open, and 1,100 of them used up the descriptors.
  const int before = open_descriptor_count();
  std::vector<ScopedFd> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(connect_to(temp.path() / "com.orivane.app.sock"));
    drain_loop();
  }
  EXPECT_LE(open_descriptor_count() - before, 100 + 10) << "the copy's own ends stay few";

  Child later = start_helper_process("serve", temp.path(), {"real"});
  run_loop_until([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, std::vector<std::string>{"real"});
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0);
}

TEST(InstanceGuard, OversizedHandOverIsDroppedAndALongCommandLineStillHandsOver) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  std::vector<HandOver> received;
  guard->watch([&](HandOver over) { received.push_back(std::move(over)); });

  // Before: each unfinished hand-over could hold 4 MiB; 300 of them held 1.2 GB.
  ScopedFd flood = connect_to(temp.path() / "com.orivane.app.sock");
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  ::fcntl(flood.get(), F_SETFL, O_NONBLOCK);
  for (int turn = 0; turn < 200; ++turn) {
    const ssize_t put = ::send(flood.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (put > 0) sent += static_cast<std::size_t>(put);
    drain_loop();
    if (put < 0 && errno != EAGAIN) break;  // the copy hung up
  }
  EXPECT_LT(sent, std::size_t{4} * 1024 * 1024) << "the copy read on past the cap";
  EXPECT_TRUE(received.empty());

  // A later start with a command line far past the cap leaves out what does not fit.
  std::vector<std::string> args{"first"};
  for (int i = 0; i < 40; ++i) args.push_back(std::string(4000, 'a' + i % 26));
  Child later = start_helper_process("serve", temp.path(), args);
  run_loop_until([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  ASSERT_FALSE(received[0].args.empty());
  EXPECT_EQ(received[0].args[0], "first");
  EXPECT_LT(received[0].args.size(), args.size());
  EXPECT_EQ(later.read_line(), "handed-over");
  EXPECT_EQ(later.wait(), 0);
}

TEST(InstanceGuard, OutOfDescriptorsTheLoopIdlesAndRecovers) {
  TempDir temp;
  auto guard = acquire_instance_guard(kIdentifier, place_in(temp.path()));
  ASSERT_TRUE(guard && guard->is_running_copy());
  std::vector<HandOver> received;
  guard->watch([&](HandOver over) { received.push_back(std::move(over)); });
  drain_loop();
  // A later start connects, and then the copy has no descriptor left to accept it with.
  ScopedFd client = connect_to(temp.path() / "com.orivane.app.sock");
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  low.rlim_cur = static_cast<rlim_t>(open_descriptor_count() + 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<ScopedFd> filler;
  for (;;) {
    ScopedFd fd(::dup(STDERR_FILENO));
    if (!fd) break;
    filler.push_back(std::move(fd));
  }
  ASSERT_EQ(errno, EMFILE);

  // Before: the backlogged connection kept the socket readable and every turn of the loop ran
  // the failing accept again, at 100 % of a core.
  drain_loop();
  EXPECT_FALSE(g_main_context_pending(nullptr)) << "the loop spins on the failing accept";

  filler.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  const std::string message = encode_hand_over(HandOver{{"after"}, "/"});
  ASSERT_EQ(::send(client.get(), message.data(), message.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(message.size()));
  ::shutdown(client.get(), SHUT_WR);
  run_loop_until([&] { return !received.empty(); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, std::vector<std::string>{"after"});
}

TEST(InstanceGuard, WireFormRoundTripsAndRejectsStrangers) {
  const HandOver over{{"a", "", "b c", "ü"}, "/home/x y"};
  EXPECT_EQ(decode_hand_over(encode_hand_over(over)), over);
  EXPECT_EQ(decode_hand_over(encode_hand_over(HandOver{{}, ""})), (HandOver{{}, ""}));

  const std::string valid = encode_hand_over(over);
  for (std::string_view bad : {std::string_view(), std::string_view("GET / HTTP/1.1\r\n\r\n"),
                               std::string_view(valid).substr(0, valid.size() - 1),
                               std::string_view("orivane-hand-over-2\0/\0", 22),
                               std::string_view("orivane-hand-over-1\0", 20)}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
    EXPECT_FALSE(decode_hand_over(bad).has_value());
  }
}

}  // namespace
}  // namespace orivane::platform
