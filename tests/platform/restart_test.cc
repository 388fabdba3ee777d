// restart_program with a real process: this test program, started again with
// ORIVANE_RESTART_HELPER set, takes the single-instance guard, leaves traces a fresh start must
// not inherit, restarts, and in its second run reports what it was started with.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/instance_guard.h"
#include "platform/program_arguments.h"
#include "platform/restart.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orivane::platform {
namespace {

using namespace std::chrono_literals;
using orivane::testing::TempDir;

constexpr std::string_view kIdentifier = "com.orivane.app";

// The first run takes the guard, leaves a descriptor open without close-on-exec, blocks SIGTERM
// and restarts; the second run reports its arguments, what it inherited and whether it became
// the running copy.
[[noreturn]] void restart_helper(const Path& dir) {
  const InstancePlace place{dir, Path()};
  const Path probe = dir / "leak-probe";
  if (!std::filesystem::exists(dir / "restarted")) {
    auto guard = acquire_instance_guard(kIdentifier, place);
    if (!guard || !guard->is_running_copy()) std::_Exit(3);
    std::FILE* marker = std::fopen((dir / "restarted").c_str(), "w");
    std::fclose(marker);
    (void)::open(probe.c_str(), O_RDONLY | O_CREAT, 0600);  // deliberately inherited
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    if (std::getenv("ORIVANE_RELEASE_FIRST")) guard->release();
    restart_program();
  }
  std::string report = "pid " + std::to_string(::getpid()) + "\n";
  const std::vector<std::string> arguments = program_arguments();
  for (std::size_t i = 1; i < arguments.size(); ++i) report += "arg " + arguments[i] + "\n";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == probe) report += "probe open\n";
  }
  sigset_t blocked;
  ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
  if (sigismember(&blocked, SIGTERM)) report += "SIGTERM blocked\n";
  auto guard = acquire_instance_guard(kIdentifier, place, 2s);
  report += std::string("running copy ") + (guard && guard->is_running_copy() ? "yes" : "no") + "\n";
  std::FILE* out = std::fopen((dir / "report").c_str(), "w");
  std::fputs(report.c_str(), out);
  std::fclose(out);
  std::_Exit(0);
}

[[maybe_unused]] const bool helper_ran = [] {
  if (const char* dir = std::getenv("ORIVANE_RESTART_HELPER")) restart_helper(dir);
  return false;
}();

TEST(Restart, SameProcessStartsAgainWithItsArgumentsAndAFreshSlate) {
  for (bool release_first : {true, false}) {
    SCOPED_TRACE(release_first ? "guard released first" : "guard left to the exec");
    TempDir temp;
    const std::vector<std::string> args{"one", "two words", "", "ثلاثة"};
    // argv[0] stays "/proc/self/exe": the report reads the arguments after it.
    std::vector<std::string> argv{"/proc/self/exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment{"ORIVANE_RESTART_HELPER=" + temp.path().native()};
    if (release_first) environment.push_back("ORIVANE_RELEASE_FIRST=1");
    const pid_t pid = testing::spawn_process({.argv = argv, .environment = environment});
    ASSERT_GE(pid, 0);
    ASSERT_EQ(testing::wait_for_exit_code(pid), 0);
    EXPECT_EQ(testing::read_text(temp.path() / "report"),
              "pid " + std::to_string(pid) +
                  "\narg one\narg two words\narg \narg ثلاثة\nrunning copy yes\n");
  }
}

}  // namespace
}  // namespace orivane::platform
