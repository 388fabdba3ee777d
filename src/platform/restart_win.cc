#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/program_arguments.h"
#include "platform/restart.h"
#include "platform/wide_text_win.h"

namespace orivane::platform {

namespace {

// Starts `program` with this program's own arguments after it, and ends this process.
[[noreturn]] void start_and_exit(const std::wstring& program);

}  // namespace

void restart_program() {
  // The program file as it is now (an update may have replaced it), the same arguments after it.
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length > 0 && length < program.size()) {
      program.resize(length);
      break;
    }
    if (length == 0) program.clear();
    if (length == 0) break;
    program.resize(program.size() * 2);
  }
  start_and_exit(program);
}

void start_program_instead(const Path& program) { start_and_exit(program.native()); }

namespace {

void start_and_exit(const std::wstring& program) {
  std::vector<CommandArgument> arguments;
  arguments.push_back({utf8_from_wide(program)});
  const std::vector<std::string> own = program_arguments();
  for (std::size_t i = 1; i < own.size(); ++i) arguments.push_back({own[i]});
  std::wstring command_line = wide_from_utf8(windows_command_line(arguments));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No handle is inherited: the backend's pipes and the instance claim stay with this process,
  // which ends at once.
  if (!program.empty() &&
      ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    exit_process(0);
  }
  const std::string report = "cannot start the program again: " + last_os_error_text() + "\n";
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  exit_process(127);
}

}  // namespace

// A restart starts a new process, which inherits no child.
void reap_children_of_earlier_image() {}

void exit_process(int code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace orivane::platform
