#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/program_arguments.h"
#include "platform/scoped_handle_win.h"
#include "platform/target.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {
namespace {

using std::chrono::milliseconds;

constexpr DWORD kStdoutPipeSize = 1 << 20;

// Each child gets a job of its own, which whatever it starts joins: the terminate step of a stop
// ends the job, the backend's children with it. The job ends its members when its last handle
// closes, so that however the shell ends, killed included, nothing of the backend runs on
// without anyone reading its output (a closed stdin alone would leave a backend that ignores it
// running).
Result<ScopedHandle> make_child_job() {
  ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return system_error(::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits))
    return system_error(::GetLastError());
  return job;
}

// A wait registered with the system's pool on the child's process handle.
class ProcessWatch final : public ExitWatch {
 public:
  explicit ProcessWatch(std::function<void()> ended) : ended_(std::move(ended)) {}
  ~ProcessWatch() override {
    // INVALID_HANDLE_VALUE: returns once a callback that has started has finished.
    if (wait_) ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  }
  bool start(HANDLE process) {
    return ::RegisterWaitForSingleObject(&wait_, process, &ProcessWatch::fired, this, INFINITE,
                                         WT_EXECUTEONLYONCE) != FALSE;
  }

 private:
  static VOID CALLBACK fired(PVOID self, BOOLEAN) { static_cast<ProcessWatch*>(self)->ended_(); }

  std::function<void()> ended_;
  HANDLE wait_ = nullptr;
};

class AttributeList {
 public:
  explicit AttributeList(DWORD count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_ = std::make_unique<std::byte[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, count, 0, &size)) list_ = nullptr;
  }
  ~AttributeList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<std::byte[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The watchdog of a child whose shell may die without stopping it: this program started again
// with the argument below, the shell's process, the child's process and the child's job as
// inherited handles (their numbers follow the argument), and the grace in milliseconds. It holds
// the job open, so that the job's kill-on-close does not end the child the instant the shell
// dies; it waits for the shell's end, gives the child (whose stdin closed with the shell) the
// grace to end, and then ends the job, and with it whatever is left of the child's.
constexpr char kWatchdogArgument[] = "--orivane-backend-watchdog";

std::string handle_text(HANDLE handle) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// Starts the watchdog; its process handle, or nothing when it cannot be started (the job then
// ends the child the moment the shell ends, as before).
ScopedHandle start_watchdog(HANDLE child, HANDLE job, milliseconds grace) {
  HANDLE self = ::GetCurrentProcess();
  HANDLE shell_copy = nullptr, child_copy = nullptr, job_copy = nullptr;
  ScopedHandle owned[3];
  if (!::DuplicateHandle(self, self, self, &shell_copy, SYNCHRONIZE, TRUE, 0)) return {};
  owned[0].reset(shell_copy);
  if (!::DuplicateHandle(self, child, self, &child_copy, SYNCHRONIZE, TRUE, 0)) return {};
  owned[1].reset(child_copy);
  if (!::DuplicateHandle(self, job, self, &job_copy, JOB_OBJECT_TERMINATE, TRUE, 0)) return {};
  owned[2].reset(job_copy);

  std::wstring program(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, program.data(),
                                            static_cast<DWORD>(program.size()));
  if (length == 0 || length >= program.size()) return {};
  program.resize(length);
  const std::vector<CommandArgument> arguments = {
      {utf8_from_wide(program)}, {kWatchdogArgument},     {handle_text(shell_copy)},
      {handle_text(child_copy)}, {handle_text(job_copy)}, {std::to_string(grace.count())}};
  std::wstring command_line = wide_from_utf8(windows_command_line(arguments));

  HANDLE inherited[3] = {shell_copy, child_copy, job_copy};
  AttributeList attributes(1);
  if (!attributes.get() ||
      !::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, sizeof inherited, nullptr, nullptr))
    return {};
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes.get();
  // No standard streams: the watchdog writes nothing, and a copy of the shell's own would keep
  // whatever reads them (a terminal's pipe, a console host) waiting as long as it lives.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started{};
  // Out of any job the shell itself runs in, where that job allows it: the watchdog must outlive
  // the shell.
  const DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup.StartupInfo,
                        &started) &&
      !::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &started))
    return {};
  ::CloseHandle(started.hThread);
  return ScopedHandle(started.hProcess);
}

class PipeStream final : public InputStream {
 public:
  explicit PipeStream(ScopedHandle pipe) : pipe_(std::move(pipe)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (::ReadFile(pipe_.get(), buffer.data(), wanted, &got, nullptr)) return std::size_t{got};
    const DWORD error = ::GetLastError();
    // The child closed its end (it ended): the end of the stream.
    if (error == ERROR_BROKEN_PIPE) return std::size_t{0};
    return system_error(error);
  }

  bool readable_now() override {
    DWORD available = 0;
    return ::PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0;
  }

 private:
  ScopedHandle pipe_;
};

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(ScopedHandle process, DWORD id, ScopedHandle stdin_pipe, ScopedHandle job,
               ScopedHandle watchdog)
      : process_(std::move(process)),
        id_(id),
        stdin_(std::move(stdin_pipe)),
        job_(std::move(job)),
        watchdog_(std::move(watchdog)) {}

  ~WindowsChild() override {
    auto state = try_wait();
    if (!state || !*state) {
      // Closing the job's last handle would end a child that still runs; it is left running, as
      // documented, and ends with this process instead (after the grace its watchdog gives it).
      (void)job_.release();
      (void)watchdog_.release();
      return;
    }
    // The child has ended and its group with it: its watchdog has nothing left to do.
    if (watchdog_) (void)::TerminateProcess(watchdog_.get(), 0);
  }

  Result<std::optional<int>> try_wait() override {
    const DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_TIMEOUT) return std::optional<int>();
    if (state != WAIT_OBJECT_0) return system_error(::GetLastError());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return system_error(::GetLastError());
    return std::optional<int>(static_cast<int>(code));
  }

  bool wait_for(milliseconds timeout) override {
    const auto ms = std::clamp<milliseconds::rep>(timeout.count(), 0, INFINITE - 1);
    return ::WaitForSingleObject(process_.get(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
  }

  void wait() override { ::WaitForSingleObject(process_.get(), INFINITE); }

  void kill() override {
    // The job holds the child and everything it started; the process handle names this child
    // only, however long ago it ended.
    end_group();
    (void)::TerminateProcess(process_.get(), 1);
  }

  void end_group() override {
    if (job_) (void)::TerminateJobObject(job_.get(), 1);
  }

  std::unique_ptr<ExitWatch> watch_exit(std::function<void()> ended) override {
    auto watch = std::make_unique<ProcessWatch>(std::move(ended));
    if (!watch->start(process_.get())) return nullptr;
    return watch;
  }

  void close_stdin() override { stdin_.reset(); }

  std::int64_t id() const override { return id_; }

 private:
  ScopedHandle process_;
  DWORD id_;
  ScopedHandle stdin_;
  ScopedHandle job_;
  ScopedHandle watchdog_;
};

std::vector<std::string> own_environment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
    entries.push_back(utf8_from_wide(entry));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

// NAME=value entries, sorted as the system expects, each ended by a NUL, the block by another.
std::wstring environment_block(const SpawnOptions& options) {
  std::vector<std::string> entries =
      merge_environment(options.base_environment ? *options.base_environment : own_environment(),
                        options.extra_environment, kEnvironmentNamesIgnoreCase);
  sort_environment_block(entries);
  std::wstring block;
  for (const std::string& entry : entries) {
    block += wide_from_utf8(entry);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// A pipe whose end for the child is inheritable and whose end for the shell is not.
struct Pipe {
  ScopedHandle read;
  ScopedHandle write;
};
Result<Pipe> make_pipe(bool child_reads, DWORD size) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inheritable, size)) return system_error(::GetLastError());
  Pipe pipe{ScopedHandle(read), ScopedHandle(write)};
  HANDLE shell_end = child_reads ? write : read;
  if (!::SetHandleInformation(shell_end, HANDLE_FLAG_INHERIT, 0))
    return system_error(::GetLastError());
  return pipe;
}


}  // namespace

void run_as_watchdog_if_asked() {
  const std::vector<std::string> arguments = program_arguments();
  if (arguments.size() != 6 || arguments[1] != kWatchdogArgument) return;
  const auto handle = [&](std::size_t index) {
    return reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::strtoull(arguments[index].c_str(), nullptr, 10)));
  };
  HANDLE shell = handle(2), child = handle(3), job = handle(4);
  const DWORD grace = static_cast<DWORD>(std::strtoul(arguments[5].c_str(), nullptr, 10));
  ::WaitForSingleObject(shell, INFINITE);
  ::WaitForSingleObject(child, grace);
  ::TerminateJobObject(job, 1);
  ::ExitProcess(0);
}

Result<SpawnedChild> spawn_child(const SpawnOptions& options) {
  auto stdin_pipe = make_pipe(true, 0);
  if (!stdin_pipe) return stdin_pipe.error();
  auto stdout_pipe = make_pipe(false, kStdoutPipeSize);
  if (!stdout_pipe) return stdout_pipe.error();

  // The child's stderr: an inheritable duplicate of the log (opened for appending, with
  // read/write/delete sharing), or the null device.
  ScopedHandle child_stderr;
  if (options.stderr_file && *options.stderr_file) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(),
                           reinterpret_cast<HANDLE>(options.stderr_file->native()),
                           ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
      return system_error(::GetLastError());
    child_stderr.reset(copy);
  } else {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    child_stderr.reset(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!child_stderr) return system_error(::GetLastError());
  }

  // Only the three standard handles reach the child, whatever else this process holds as
  // inheritable (libraries and other threads' children make some).
  HANDLE inherited[3] = {stdin_pipe->read.get(), stdout_pipe->write.get(), child_stderr.get()};
  AttributeList attributes(1);
  if (!attributes.get() ||
      !::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, sizeof inherited, nullptr, nullptr))
    return system_error(::GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = attributes.get();

  const std::wstring program = options.program.native();
  std::wstring command_line = wide_from_utf8(
      windows_command_line(std::vector<CommandArgument>{{path_text(options.program)}}));
  std::wstring environment = environment_block(options);
  const std::wstring working_dir = options.working_dir.native();

  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that nothing it starts escapes the job either.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                            EXTENDED_STARTUPINFO_PRESENT,
                        environment.data(), working_dir.empty() ? nullptr : working_dir.c_str(),
                        &startup.StartupInfo, &started))
    return system_error(::GetLastError());
  ScopedHandle process(started.hProcess);
  ScopedHandle thread(started.hThread);
  auto job = make_child_job();
  if (!job || !::AssignProcessToJobObject(job->get(), process.get())) {
    const Error error = job ? system_error(::GetLastError()) : job.error();
    ::TerminateProcess(process.get(), 1);
    return error;
  }
  ::ResumeThread(thread.get());
  ScopedHandle watchdog;
  if (options.orphan_grace) watchdog = start_watchdog(process.get(), job->get(), *options.orphan_grace);

  SpawnedChild spawned;
  spawned.process =
      std::make_unique<WindowsChild>(std::move(process), started.dwProcessId,
                                     std::move(stdin_pipe->write), std::move(*job),
                                     std::move(watchdog));
  spawned.stdout_stream = std::make_unique<PipeStream>(std::move(stdout_pipe->read));
  return spawned;
}

}  // namespace orivane::platform
