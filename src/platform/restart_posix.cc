#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/descriptors_posix.h"
#include "platform/program_arguments.h"
#include "platform/os_error.h"
#include "platform/restart.h"

namespace orivane::platform {
namespace {

// The program file as it is now named; a file replaced by an update shows as "<path> (deleted)"
// behind /proc/self/exe, and the path then names the new program.
std::string program_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).native();
  if (error || path.empty()) return "/proc/self/exe";
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// Replaces this process with `program`, given `args` (argv[0] first).
[[noreturn]] void exec_program(const std::string& program, std::vector<std::string> args) {
  if (args.empty()) args.push_back(program);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  mark_descriptors_close_on_exec();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  ::execv(program.c_str(), argv.data());
  if (program != "/proc/self/exe") ::execv("/proc/self/exe", argv.data());
  const std::string report = "cannot start the program again: " + last_os_error_text() + "\n";
  (void)!::write(STDERR_FILENO, report.data(), report.size());
  ::_exit(127);
}

}  // namespace

void restart_program() { exec_program(program_path(), program_arguments()); }

void start_program_instead(const Path& program) {
  std::vector<std::string> args = program_arguments();
  if (args.empty()) args.emplace_back();
  args.front() = program.native();
  exec_program(program.native(), std::move(args));
}

void exit_process(int code) { ::_exit(code); }

}  // namespace orivane::platform
