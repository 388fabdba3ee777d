// backend\run_server.exe for trying the Windows program with the demo backend, which is a Python
// script: starts "python run_server.py" from its own folder with the same standard handles and
// environment, and ends with its exit code. The shell's stdin pipe reaches the script unchanged,
// so the script still exits when the shell closes it.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t module[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return 2;
  std::wstring folder(module, length);
  folder.resize(folder.find_last_of(L'\\') + 1);
  const std::wstring script = folder + L"run_server.py";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The Python launcher first, then a python.exe on the PATH.
  for (const wchar_t* interpreter : {L"py.exe -3", L"python.exe"}) {
    std::wstring command = std::wstring(interpreter) + L" -u \"" + script + L"\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, folder.c_str(), &startup, &process))
      continue;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }
  static const char kNoPython[] = "run_server: Python 3 is needed for the demo backend\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kNoPython, sizeof kNoPython - 1, &written, nullptr);
  return 3;
}
