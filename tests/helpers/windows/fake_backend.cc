// A fake backend for the Windows tests, installed as run_server.exe. What it does is the one word
// in "behaviour.txt" beside it:
//   ready       logs a line on stdout and on stderr, reports its port, leaves when stdin closes
//   record-env  first writes its environment and working folder to %TLX_LOG_DIR%, then as ready
//   exit-early  says why on stderr and ends with status 3 before reporting a port
//   stubborn    reports its port but ignores the end of stdin; a second later it says so
//   grandchild  starts a copy of itself that lingers, ignoring everything, and writes the copy's
//               process id to %TLX_LOG_DIR%\grandchild.pid; then as ready
//   grandchild-stubborn  the same, then as stubborn
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  return out;
}

void put(DWORD which, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

void write_file(const std::wstring& path, const std::string& text) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::wstring own_folder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  return text.substr(0, text.rfind(L'\\') + 1);
}

std::string behaviour() {
  HANDLE file = ::CreateFileW((own_folder() + L"behaviour.txt").c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[64] = {};
  DWORD got = 0;
  ::ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
  ::CloseHandle(file);
  std::string word(buffer, got);
  while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.pop_back();
  return word;
}

void read_until_end_of_stdin() {
  char buffer[256];
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
}

}  // namespace

// A copy of this program that lingers with nothing to read; its id goes to `pid_file`.
void start_lingering_copy(const std::wstring& pid_file) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command_line = L"\"" + std::wstring(self) + L"\" linger";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started))
    return;
  write_file(pid_file, std::to_string(started.dwProcessId));
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
}

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wstring(argv[1]) == L"linger") {
    ::Sleep(600000);
    return 0;
  }
  std::string mode = behaviour();
  if (mode.starts_with("grandchild")) {
    wchar_t log_dir[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TLX_LOG_DIR", log_dir, MAX_PATH);
    start_lingering_copy(std::wstring(log_dir) + L"\\grandchild.pid");
    mode = mode == "grandchild-stubborn" ? "stubborn" : "ready";
  }
  if (mode == "exit-early") {
    put(STD_ERROR_HANDLE, "cannot open the stories folder\n");
    return 3;
  }
  if (mode == "record-env") {
    wchar_t log_dir[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"TLX_LOG_DIR", log_dir, MAX_PATH);
    std::string environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
      environment += utf8(entry) + "\n";
    ::FreeEnvironmentStringsW(block);
    write_file(std::wstring(log_dir) + L"\\seen_env", environment);
    wchar_t cwd[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, cwd);
    write_file(std::wstring(log_dir) + L"\\seen_cwd", utf8(cwd));
  }
  // The stderr line goes first, while the shell has nothing of this backend's to log. Wine
  // makes an append-only handle's write a size lookup and then a positioned write, so two
  // processes appending at the same instant can land on one offset; Windows appends atomically.
  put(STD_ERROR_HANDLE, "warning on stderr\n");
  put(STD_OUTPUT_HANDLE, "starting on stdout\n");
  put(STD_OUTPUT_HANDLE, "TLX_READY port=8765\n");
  read_until_end_of_stdin();
  if (mode == "stubborn") {
    ::Sleep(1000);
    // On stderr, which is the log itself: stdout ends with a shell that died.
    put(STD_ERROR_HANDLE, "still running a second after stdin closed\n");
    ::Sleep(600000);
  }
  put(STD_OUTPUT_HANDLE, "stdin closed, leaving\n");
  return 0;
}
