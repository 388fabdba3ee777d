#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/scoped_fd_posix.h"
#include "platform/target.h"

extern char** environ;

namespace orivane::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kStdoutPipeSize = 1 << 20;

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Keep the "exit code: N" form of messages for a child ended by a signal, as a shell does.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

class PipeStream final : public InputStream {
 public:
  explicit PipeStream(ScopedFd fd) : fd_(std::move(fd)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return os_error(errno);
    }
  }

  bool readable_now() override {
    pollfd entry{fd_.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  }

 private:
  ScopedFd fd_;
};

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, ScopedFd pidfd, ScopedFd stdin_fd)
      : pid_(pid), pidfd_(std::move(pidfd)), stdin_(std::move(stdin_fd)) {}

  ~PosixChild() override {
    // A child that has already ended is reaped here so that it leaves no zombie behind; one that
    // still runs is left alone, as documented.
    if (!exit_code_) (void)try_wait();
  }

  Result<std::optional<int>> try_wait() override {
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return os_error(errno);
    if (got == 0) return std::optional<int>();
    exit_code_ = exit_code_of(status);
    return exit_code_;
  }

  bool wait_for(milliseconds timeout) override {
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
      auto state = try_wait();
      if (state && *state) return true;
      if (!state) return false;  // not our child any more: nothing to wait for
      const auto left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) return false;
      const auto left_ms = std::chrono::ceil<milliseconds>(left).count();
      if (pidfd_) {
        // The pidfd becomes readable when the child ends: no polling turns.
        pollfd entry{pidfd_.get(), POLLIN, 0};
        (void)::poll(&entry, 1, static_cast<int>(left_ms));
      } else {
        // Kernels without pidfd: short turns keep the delay after the exit small.
        timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
      }
    }
  }

  void wait() override {
    if (exit_code_) return;
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) exit_code_ = exit_code_of(status);
  }

  void kill() override {
    if (exit_code_) return;
    // Through the pidfd the signal reaches this child or nobody, even if something else in the
    // process reaped it and its pid has been given to a stranger since.
#if defined(SYS_pidfd_send_signal)
    if (pidfd_) {
      (void)::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0u);
      return;
    }
#endif
    (void)::kill(pid_, SIGKILL);
  }

  void close_stdin() override { stdin_.reset(); }

  std::int64_t id() const override { return pid_; }

 private:
  pid_t pid_;
  ScopedFd pidfd_;
  ScopedFd stdin_;
  std::optional<int> exit_code_;
};

std::vector<std::string> environment_for(const SpawnOptions& options) {
  std::vector<std::string> entries;
  if (options.base_environment) {
    entries = *options.base_environment;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  }
  return merge_environment(std::move(entries), options.extra_environment,
                           kEnvironmentNamesIgnoreCase);
}

Result<std::pair<ScopedFd, ScopedFd>> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return os_error(errno);
  return std::pair{ScopedFd(ends[0]), ScopedFd(ends[1])};
}

// Sends errno to the parent and ends the forked child.
[[noreturn]] void report_and_exit(int report_fd) {
  const int error = errno;
  (void)!::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const char* program, const char* working_dir, char* const* envp,
                             int stdin_fd, int stdout_fd, int stderr_fd, int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Dispositions set to ignore survive exec; the backend starts with the defaults.
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    (void)::sigaction(signal_number, &defaults, nullptr);
  }
  // Lift the three sources above 2 first so that no dup2 below clobbers a later source.
  // The lifted copies are close-on-exec; dup2 clears that flag on 0, 1 and 2 only.
  const int sources[3] = {::fcntl(stdin_fd, F_DUPFD_CLOEXEC, 3),
                          ::fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3),
                          ::fcntl(stderr_fd, F_DUPFD_CLOEXEC, 3)};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0 || ::dup2(sources[target], target) < 0) report_and_exit(report_fd);
  }
  if (::chdir(working_dir) != 0) report_and_exit(report_fd);
  // Descriptors the shell opened without close-on-exec (libraries do) stay out of the backend.
#if defined(SYS_close_range)
  (void)::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
  char* const argv[] = {const_cast<char*>(program), nullptr};
  ::execve(program, argv, envp);
  report_and_exit(report_fd);
}

}  // namespace

Result<SpawnedChild> spawn_child(const SpawnOptions& options) {
  auto stdin_pipe = make_pipe();
  if (!stdin_pipe) return stdin_pipe.error();
  auto stdout_pipe = make_pipe();
  if (!stdout_pipe) return stdout_pipe.error();
  // A roomier pipe lets a chatty backend write on while the reader works through its buffer,
  // instead of both sides waking each other every few kilobytes. Best effort.
  (void)::fcntl(stdout_pipe->first.get(), F_SETPIPE_SZ, kStdoutPipeSize);
  auto report_pipe = make_pipe();
  if (!report_pipe) return report_pipe.error();

  ScopedFd null_device;
  int stderr_fd;
  if (options.stderr_file && *options.stderr_file) {
    stderr_fd = static_cast<int>(options.stderr_file->native());
  } else {
    null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device) return os_error(errno);
    stderr_fd = null_device.get();
  }

  // Everything the child needs is made before fork: it may not allocate.
  const std::vector<std::string> environment = environment_for(options);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string program = options.program.string();
  const std::string working_dir = options.working_dir.string();

  const pid_t pid = ::fork();
  if (pid < 0) return os_error(errno);
  if (pid == 0) {
    exec_child(program.c_str(), working_dir.c_str(), envp.data(), stdin_pipe->first.get(),
               stdout_pipe->second.get(), stderr_fd, report_pipe->second.get());
  }

  stdin_pipe->first.reset();
  stdout_pipe->second.reset();
  report_pipe->second.reset();
  null_device.reset();

  // The report pipe closes on a successful exec; otherwise it carries the child's errno.
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report_pipe->first.get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return os_error(exec_error);
  }

  ScopedFd pidfd;
#if defined(SYS_pidfd_open)
  pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd) (void)::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
#endif

  SpawnedChild spawned;
  spawned.process =
      std::make_unique<PosixChild>(pid, std::move(pidfd), std::move(stdin_pipe->second));
  spawned.stdout_stream = std::make_unique<PipeStream>(std::move(stdout_pipe->first));
  return spawned;
}

}  // namespace orivane::platform
