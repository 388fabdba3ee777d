/*
 * Starts helper processes on Windows with their standard output on a pipe, and reads that output
 * by line. start_helper is the only place that fills a HelperProcess's handles. read_line collects
 * pipe data in pending_, wait and kill act on the process handle, and the destructor kills and
 * closes whatever is still held.
 */
#include "support/windows_process.h"

#include <windows.h>

#include <thread>

#include "platform/command_line.h"
#include "platform/paths.h"

namespace orivane::testing {

// The handles are swapped for null, so the moved-from object's destructor neither kills nor closes
// anything.
HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      stdout_(std::exchange(other.stdout_, nullptr)),
      id_(other.id_),
      pending_(std::move(other.pending_)) {}

HelperProcess::~HelperProcess() {
  if (process_) {
    kill();
    ::CloseHandle(process_);
  }
  if (stdout_) ::CloseHandle(stdout_);
}

// Example: with pending_ holding "ok\r\nnext", "ok" is returned and "next" stays buffered until
// the rest of its line arrives.
std::optional<std::string> HelperProcess::read_line(std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD available = 0;
    // PeekNamedPipe fails once every write end is closed, as after the helper exits; that is the
    // end of output.
    if (!::PeekNamedPipe(stdout_, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    if (available == 0) {
      // The time limit is checked only while the pipe has nothing waiting.
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    // Asking for at most what PeekNamedPipe reported keeps ReadFile from blocking.
    if (!::ReadFile(stdout_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
      return std::nullopt;
    pending_.append(buffer, got);
  }
}

std::optional<unsigned long> HelperProcess::wait(std::chrono::milliseconds limit) {
  // A time-out and a failed wait both give nothing.
  if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_, &code);
  return code;
}

void HelperProcess::kill() {
  // A zero wait tells whether the process still runs, so a finished one keeps its own exit code. A
  // running one ends with code 9, and the wait of up to 10 s lets it finish.
  if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_, 9);
    ::WaitForSingleObject(process_, 10000);
  }
}

HelperProcess start_helper(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           const std::optional<std::filesystem::path>& working_dir) {
  // The program's own path is the first item of the command line, where Windows programs look for
  // argv[0].
  std::vector<platform::CommandArgument> items{{platform::path_text(program)}};
  for (const std::string& arg : args) items.push_back({arg});
  std::wstring command_line =
      platform::path_from_utf8(platform::windows_command_line(items)).native();

  // The variables are set in this process for the moment of the start, then restored.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const auto& [name, value] : environment) {
    const std::wstring wide_name = platform::path_from_utf8(name).native();
    wchar_t old[32767];
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), old, 32767);
    // nullopt marks a variable that did not exist, so the restore below removes it by passing
    // null.
    saved.emplace_back(wide_name, length ? std::optional<std::wstring>(old) : std::nullopt);
    ::SetEnvironmentVariableW(wide_name.c_str(), platform::path_from_utf8(value).c_str());
  }

  // Both pipe ends start out inheritable. The read end is then made private, so the helper holds
  // only the write end.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ::CreatePipe(&read, &write, &inheritable, 0);
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // A null environment makes the child take this process's environment, which holds the variables
  // set above at this moment. The command line is passed as a writable buffer because
  // CreateProcessW may change it. Closing this process's copy of the write end afterwards lets the
  // pipe break when the helper exits.
  const BOOL ok = ::CreateProcessW(
      program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
      nullptr, working_dir ? working_dir->c_str() : nullptr, &startup, &started);
  ::CloseHandle(write);
  ::CloseHandle(null_input);
  // The old values are put back whether or not the start succeeded.
  for (const auto& [name, value] : saved)
    ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);

  // When the start fails, the object holds only the pipe's read end: process_ stays null and id()
  // is 0.
  HelperProcess helper;
  helper.stdout_ = read;
  if (ok) {
    ::CloseHandle(started.hThread);
    helper.process_ = started.hProcess;
    helper.id_ = started.dwProcessId;
  }
  return helper;
}

std::filesystem::path own_executable() {
  // GetModuleFileNameW cuts off a path longer than MAX_PATH.
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::filesystem::path helper_program(const std::string& name) {
  return own_executable().parent_path() / "helpers" / name;
}

}  // namespace orivane::testing
