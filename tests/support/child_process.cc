/*
 * Starts helper programs with posix_spawn and reaps them. spawn_process turns a ProcessSpec into
 * argv and environment arrays plus file actions for the standard streams and working folder. It
 * copies every string it hands to the child, so the char* arrays point into storage it owns until
 * the spawn returns. wait_for_exit_code then blocks on that pid. environment_with builds a full
 * NAME=value list from the test's own environment, ready for ProcessSpec::environment.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

extern char** environ;

namespace orivane::testing {
namespace {

// Pointers into `texts`, ended by the null entry that exec-style arrays need; they stay valid only
// while `texts` lives and is not resized.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The part before the first '='; an entry without '=' is its own name.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

pid_t spawn_process(const ProcessSpec& request) {
  if (request.argv.empty()) return -1;
  // Copied because data() on the const request's strings would give const pointers, which the
  // spawn calls cannot take.
  std::vector<std::string> argv_text = request.argv;
  std::vector<std::string> env_text;
  if (request.environment) {
    env_text = *request.environment;
  } else {
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
  }
  auto argv = c_strings(argv_text);
  auto envp = c_strings(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
  if (request.stdin_file)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, request.stdin_file->c_str(), O_RDONLY,
                                     0);
  // File actions run in the order they are added: a stdout_file opens after the stdout_fd dup2 and
  // wins, and stderr_to_stdout is added last so stderr follows whichever stdout was finally set.
  if (request.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, request.stdout_fd, STDOUT_FILENO);
  if (request.stdout_file)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, request.stdout_file->c_str(), kAppend,
                                     0600);
  if (request.stderr_file)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, request.stderr_file->c_str(), kAppend,
                                     0600);
  if (request.stderr_to_stdout)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (request.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());

  pid_t pid = -1;
  // A name with no slash, such as "Xvfb", goes through posix_spawnp's PATH search; "./x" or
  // "/usr/bin/x" is used as given.
  const bool search_path = request.argv[0].find('/') == std::string::npos;
  const int error =
      search_path
          ? posix_spawnp(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data())
          : posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The spawn calls report failure as their return value, not through errno, and pid only holds
  // the child when that value is 0.
  return error == 0 ? pid : -1;
}

int wait_for_exit_code(pid_t pid) {
  int status = 0;
  // Retries a wait cut short by a signal; any other error gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by SIGKILL (9) gives 137, as a shell's $? would.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    bool replaced = false;
    for (const auto& override_entry : overrides)
      replaced = replaced || name_of(override_entry) == name_of(*entry);
    if (!replaced) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

}  // namespace orivane::testing
