#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/fd_watch_posix.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/scoped_fd_posix.h"
#include "platform/spawn_posix.h"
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
  PosixChild(pid_t pid, ScopedFd pidfd, ScopedFd stdin_fd, ScopedFd watchdog)
      : pid_(pid),
        pidfd_(std::move(pidfd)),
        stdin_(std::move(stdin_fd)),
        watchdog_(std::move(watchdog)) {}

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
    if (exit_code_) {
      end_group();
      return;
    }
    // The child leads its group, and while it is not reaped (it is not, here) its id names that
    // group and no other: the whole group ends, its own children with it.
    (void)::kill(-pid_, SIGKILL);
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

  void end_group() override {
    // Once the child is reaped its id stays taken for as long as any process of its group lives
    // (the kernel hands out no number that is still some group's id), so this reaches what the
    // child left behind. When the group is empty it reaches nobody, unless in the instant since
    // the reap a new process got that number and made itself a group leader: the same window as
    // any signal sent by number.
    (void)::kill(-pid_, SIGKILL);
  }

  std::unique_ptr<ExitWatch> watch_exit(std::function<void()> ended) override {
    if (!pidfd_) return nullptr;
    return watch_readable_once(pidfd_.get(), std::move(ended));
  }

  void close_stdin() override { stdin_.reset(); }

  std::int64_t id() const override { return pid_; }

 private:
  pid_t pid_;
  ScopedFd pidfd_;
  ScopedFd stdin_;
  // The shell's end of the watchdog's pipe: closed with this object, or by the kernel when the
  // shell's process ends.
  ScopedFd watchdog_;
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

// A source at 0, 1 or 2 (this process's own standard stream was closed, and a pipe took its
// number) would be overwritten in the child by the dup2 of an earlier stream; a copy above 2
// cannot be. `owner` keeps such a copy open until the child has started.
Result<int> above_standard_streams(int fd, ScopedFd& owner) {
  if (fd > 2) return fd;
  owner.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!owner) return os_error(errno);
  return owner.get();
}

// The watchdog of a child in the process group `$1`. It reads its descriptor 3, whose other end
// only the shell holds (close-on-exec, and no child gets it), so that the end of file comes when
// the shell lets go of the child or when the shell's process ends, however it ends. Then the
// group has `$2` turns of 100 ms to be gone (the child's stdin has closed at the same moment,
// which asks it to leave), and what is left of it is killed. The first shell exits at once and
// leaves the watchdog to init: no zombie for the shell to reap, and a process group of its own, so
// that a terminal's Ctrl+C reaches the shell alone. A group whose members are all gone reaches
// nobody; should a new process take its freed number and lead a group of its own within the same
// 100 ms, that is the window of any signal sent by number.
constexpr char kWatchdogScript[] = R"((
exec <&3 3<&-
trap '' HUP INT TERM
while read -r _; do :; done
turns=0
while kill -0 -"$1" 2>/dev/null; do
  if [ "$turns" -ge "$2" ]; then kill -9 -"$1"; exit 0; fi
  sleep 0.1
  turns=$((turns + 1))
done
) </dev/null >/dev/null 2>&1 &)";

// Starts the watchdog of the group `group`; the shell's end of its pipe, or nothing when it
// cannot be started (the child then still ends when its stdin closes, by its contract).
ScopedFd start_watchdog(pid_t group, std::chrono::milliseconds grace) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return ScopedFd();
  ScopedFd read_end(ends[0]);
  ScopedFd write_end(ends[1]);
  ScopedFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device) return ScopedFd();
  ScopedFd lifted;
  auto source = above_standard_streams(read_end.get(), lifted);
  if (!source) return ScopedFd();

  SpawnFileActions actions;
  SpawnAttributes attributes;
  for (int stream = 0; stream < 3; ++stream) {
    if (posix_spawn_file_actions_adddup2(actions.get(), null_device.get(), stream) != 0)
      return ScopedFd();
  }
  if (posix_spawn_file_actions_adddup2(actions.get(), *source, 3) != 0 ||
      posix_spawn_file_actions_addclosefrom_np(actions.get(), 4) != 0 ||
      posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
      !start_with_default_signals(attributes, POSIX_SPAWN_SETPGROUP))
    return ScopedFd();

  const std::string group_text = std::to_string(group);
  const std::string turns = std::to_string(std::max<long long>(grace.count() / 100, 1));
  const char* argv[] = {"sh", "-c", kWatchdogScript, "orivane-backend-watchdog",
                        group_text.c_str(), turns.c_str(), nullptr};
  const char* environment[] = {"PATH=/usr/bin:/bin", nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", actions.get(), attributes.get(),
                    const_cast<char* const*>(argv), const_cast<char* const*>(environment)) != 0)
    return ScopedFd();
  // The first shell leaves as soon as it has put the watchdog in the background.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return write_end;
}

}  // namespace

void run_as_watchdog_if_asked() {}

Result<SpawnedChild> spawn_child(const SpawnOptions& options) {
  auto stdin_pipe = make_pipe();
  if (!stdin_pipe) return stdin_pipe.error();
  auto stdout_pipe = make_pipe();
  if (!stdout_pipe) return stdout_pipe.error();
  // A roomier pipe lets a chatty backend write on while the reader works through its buffer,
  // instead of both sides waking each other every few kilobytes. Best effort.
  (void)::fcntl(stdout_pipe->first.get(), F_SETPIPE_SZ, kStdoutPipeSize);

  ScopedFd null_device;
  int stderr_fd;
  if (options.stderr_file && *options.stderr_file) {
    stderr_fd = static_cast<int>(options.stderr_file->native());
  } else {
    null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device) return os_error(errno);
    stderr_fd = null_device.get();
  }

  ScopedFd lifted[3];
  int sources[3] = {stdin_pipe->first.get(), stdout_pipe->second.get(), stderr_fd};
  for (int stream = 0; stream < 3; ++stream) {
    auto source = above_standard_streams(sources[stream], lifted[stream]);
    if (!source) return source.error();
    sources[stream] = *source;
  }

  SpawnFileActions actions;
  // dup2 clears close-on-exec on 0, 1 and 2 only: the child inherits exactly these three.
  for (int stream = 0; stream < 3; ++stream) {
    if (int error = posix_spawn_file_actions_adddup2(actions.get(), sources[stream], stream);
        error != 0)
      return os_error(error);
  }
  // Descriptors the shell opened without close-on-exec (libraries do) stay out of the backend.
  if (int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3); error != 0)
    return os_error(error);
  const std::string working_dir = options.working_dir.string();
  if (int error = posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());
      error != 0)
    return os_error(error);
  SpawnAttributes attributes;
  // A process group of its own, which the backend's children join: ending the group at the end of
  // a stop reaches them, and a terminal's Ctrl+C reaches only the shell, which stops the backend
  // in order.
  if (int error = posix_spawnattr_setpgroup(attributes.get(), 0); error != 0)
    return os_error(error);
  if (auto set = start_with_default_signals(attributes, POSIX_SPAWN_SETPGROUP); !set)
    return set.error();

  const std::vector<std::string> environment = environment_for(options);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string program = options.program.string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

  // posix_spawn starts the child without copying this process's page tables (the shell is a large
  // multi-threaded process by now), and glibc returns the errno of a failed chdir or exec itself,
  // having reaped the child.
  pid_t pid = -1;
  if (int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv,
                                envp.data());
      error != 0)
    return os_error(error);

  stdin_pipe->first.reset();
  stdout_pipe->second.reset();

  ScopedFd pidfd;
#if defined(SYS_pidfd_open)
  pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd) (void)::fcntl(pidfd.get(), F_SETFD, FD_CLOEXEC);
#endif

  ScopedFd watchdog;
  if (options.orphan_grace) watchdog = start_watchdog(pid, *options.orphan_grace);

  SpawnedChild spawned;
  spawned.process = std::make_unique<PosixChild>(pid, std::move(pidfd),
                                                 std::move(stdin_pipe->second), std::move(watchdog));
  spawned.stdout_stream = std::make_unique<PipeStream>(std::move(stdout_pipe->first));
  return spawned;
}

}  // namespace orivane::platform
