/*
 * Builds a throwaway install of the Windows test build and gives tests ways to start it, watch it
 * and steer it. The constructor copies the program, its loader, the fake backend and the pages
 * into one TempDir, adds application data and stories folders, and builds the environment
 * variables that point the program at files in that folder. start() launches copies with that
 * environment, sends their output to shell.log and records each handle so the destructor can end
 * whatever still runs. After that, test and program talk only through those files: the readers
 * poll probe.json, opened and backend-record through wait_until, and drive() appends lines to the
 * drive file.
 */
#include "windows/real/real_shell.h"

#include <windows.h>
// After windows.h:
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/wide_text_win.h"
#include "support/windows_process.h"

namespace orivane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Between two reads wait_until sleeps this long, so a 90 second deadline allows about 900 reads.
constexpr std::chrono::milliseconds kPollTurn{100};

// Binary mode keeps the CR of a CRLF ending, so it is stripped here. A file that does not exist
// fails the first getline and gives an empty vector.
std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads once, then rereads every kPollTurn until `ready` accepts the value. When the deadline
// passes it records a nonfatal failure and still returns the last value, so callers can print what
// they saw.
template <class T>
T wait_until(const std::function<T()>& read, const std::function<bool(const T&)>& ready,
             const char* what) {
  const auto deadline = Clock::now() + kRealWindowDeadline;
  T last = read();
  while (!ready(last)) {
    // The deadline is checked only after a rejected read, so a value that is ready at once comes
    // back without any sleep.
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "gave up waiting for " << what;
      return last;
    }
    std::this_thread::sleep_for(kPollTurn);
    last = read();
  }
  return last;
}

std::string hresult_text(HRESULT result) {
  char text[16];
  // Ten characters plus the terminator fit the 16-byte buffer; for example, -1 prints as
  // 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace

fs::path battery_folder() { return own_executable().parent_path(); }

std::string utf8_path(const fs::path& path) {
  // The temporary folder may be named with 8.3 short names (C:\Users\RUNNER~1\...); paths are
  // compared as text with what the program and the backend record, so both get the long form.
  wchar_t long_form[32768];
  // The result is the length without the terminator on success, 0 on failure, or a needed size of
  // 32768 or more when the buffer is too small. In every case but success the path is used as
  // given, for example one that does not exist yet.
  const DWORD length = ::GetLongPathNameW(path.c_str(), long_form, 32768);
  if (length > 0 && length < 32768)
    return platform::path_text(fs::path(std::wstring(long_form, length)));
  return platform::path_text(path);
}

std::optional<std::string> webview2_runtime_missing() {
  // The static is set on the first call only, so the DLL is loaded and the version is printed once
  // per test program.
  static const std::optional<std::string> answer = []() -> std::optional<std::string> {
    const fs::path loader_file = battery_folder() / L"WebView2Loader.dll";
    HMODULE loader = ::LoadLibraryW(loader_file.c_str());
    if (loader == nullptr)
      return "WebView2Loader.dll could not be loaded from " + utf8_path(battery_folder()) +
             " (os error " + std::to_string(::GetLastError()) + ")";
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    // The result of GetProcAddress passes through void* to reach the function pointer type.
    auto get_version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
        ::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (get_version == nullptr)
      return "WebView2Loader.dll has no GetAvailableCoreWebView2BrowserVersionString";
    LPWSTR version = nullptr;
    const HRESULT result = get_version(nullptr, &version);
    // A successful call alone is not enough: a null or empty version string also counts as no
    // runtime.
    const bool found = SUCCEEDED(result) && version != nullptr && *version != L'\0';
    // The text is copied before the string goes back to CoTaskMemFree, which is called on the null
    // path too.
    std::string version_text = version ? platform::utf8_from_wide(version) : "";
    ::CoTaskMemFree(version);
    if (!found)
      return "no WebView2 Runtime is installed (GetAvailableCoreWebView2BrowserVersionString: "
             "HRESULT " +
             hresult_text(result) + ")";
    std::printf("WebView2 Runtime %s\n", version_text.c_str());
    return std::nullopt;
  }();
  return answer;
}

RealShell::RealShell(RealShellSetup setup) {
  const fs::path root = temp_.path();
  const fs::path install = root / "install";
  fs::create_directories(install / "backend");
  fs::copy_file(battery_folder() / "orivane-e2e.exe", install / "orivane.exe");
  fs::copy_file(battery_folder() / "WebView2Loader.dll", install / "WebView2Loader.dll");
  fs::copy_file(battery_folder() / "e2e_backend.exe", install / "backend" / "run_server.exe");
  fs::copy(battery_folder() / "e2e_ui", install / "ui", fs::copy_options::recursive);

  // The stories folder's long UTF-8 form is kept, because tests compare it with the data= text in
  // the backend record.
  stories_dir_ = utf8_path(temp_.make_dir("stories"));
  const fs::path app_data_root = temp_.make_dir("appdata");
  // The drive file exists, empty, before any start; drive() only ever appends to it.
  temp_.write("drive", "");
  fs::create_directories(app_data_dir());
  // Unless the setup names a folder, the program is pointed at the test's own fresh stories
  // folder.
  std::ofstream(app_data_dir() / "data_dir.txt", std::ios::binary)
      << setup.data_dir_txt.value_or(stories_dir_);

  std::vector<std::pair<std::string, std::string>> variables = {
      {"ORIVANE_TEST_APP_DATA", utf8_path(app_data_root)},
      {"ORIVANE_TEST_PROBE", utf8_path(root / "probe.json")},
      {"ORIVANE_TEST_DRIVE", utf8_path(root / "drive")},
      {"ORIVANE_TEST_OPENED_URLS", utf8_path(root / "opened")},
      {"ORIVANE_TEST_PICK", setup.pick},
      {"ORIVANE_TEST_SAVE", "cancel"},
      {"ORIVANE_TEST_FATAL_REPORT", utf8_path(root / "fatal-report")},
      // Refused at once, so that update checks end quickly and without the network.
      {"ORIVANE_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:1/latest.json"},
      {"E2E_BACKEND_RECORD", utf8_path(root / "backend-record")},
  };
  // A setup entry removes any earlier entry of the same name and is then appended. For example, a
  // given ORIVANE_TEST_UPDATE_ENDPOINT replaces the refused-port default, and the later of two
  // duplicates in the setup wins.
  for (auto& entry : setup.environment) {
    std::erase_if(variables, [&](const auto& v) { return v.first == entry.first; });
    variables.push_back(entry);
  }
  for (const auto& [name, value] : variables)
    environment_.emplace_back(platform::wide_from_utf8(name), platform::wide_from_utf8(value));
}

// A zero wait tells whether a copy still runs; only those are terminated, with up to 10 s for each
// to end. Every handle is closed, including those of copies that had already ended.
RealShell::~RealShell() {
  for (const ShellProcess& process : started_) {
    if (::WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process.handle, 9);
      ::WaitForSingleObject(process.handle, 10000);
    }
    ::CloseHandle(process.handle);
  }
  // The WebView2 Runtime's own processes let go of the user data folder a moment after the
  // program has gone; the folder is removed after that.
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

ShellProcess RealShell::start(const std::vector<std::string>& args) {
  const fs::path program = temp_.path() / "install" / "orivane.exe";
  // The program path is the first argument, quoted along with the rest by windows_command_line.
  std::vector<platform::CommandArgument> items{{utf8_path(program)}};
  for (const std::string& arg : args) items.push_back({arg});
  std::wstring command_line = platform::wide_from_utf8(platform::windows_command_line(items));

  // This process's environment with the test's variables over it.
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  // The block is a run of NUL-terminated entries that ends with an empty one, so the loop stops at
  // the first empty string.
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    const std::wstring line(entry);
    bool replaced = false;
    for (const auto& [name, value] : environment_)
      replaced = replaced || _wcsnicmp(line.c_str(), (name + L"=").c_str(), name.size() + 1) == 0;
    if (!replaced) block += line + L'\0';
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : environment_) block += name + L"=" + value + L'\0';
  // This extra NUL ends the block after the last entry's own terminator.
  block += L'\0';

  // Both handles must be inheritable, since CreateProcessW is asked to pass handles on. The log is
  // opened for appending, so every start adds to the same shell.log.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE log = ::CreateFileW((temp_.path() / "shell.log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = log;
  startup.hStdError = log;
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, block.data(), temp_.path().c_str(),
                                   &startup, &started);
  // The error is taken before the CloseHandle calls, which could change it.
  const DWORD error = ::GetLastError();
  ::CloseHandle(log);
  ::CloseHandle(null_input);
  if (!ok) {
    ADD_FAILURE() << "could not start " << utf8_path(program) << " (os error " << error << ")";
    // A failed start returns a null handle; wait_for_exit then returns nothing and running()
    // returns false.
    return {};
  }
  ::CloseHandle(started.hThread);
  ShellProcess process{started.hProcess, started.dwProcessId};
  // Recorded so that the destructor ends the copy if it still runs.
  started_.push_back(process);
  return process;
}

std::optional<unsigned long> RealShell::wait_for_exit(const ShellProcess& process) {
  // A process that never started gives nothing here, without a second failure.
  if (process.handle == nullptr) return std::nullopt;
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kRealWindowDeadline);
  if (::WaitForSingleObject(process.handle, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end";
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.handle, &code);
  return code;
}

bool RealShell::running(const ShellProcess& process) const {
  // WAIT_TIMEOUT on a zero wait means the process object is not signalled, so the process still
  // runs.
  return process.handle != nullptr && ::WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT;
}

nlohmann::json RealShell::wait_for_page(const std::function<bool(const nlohmann::json&)>& ready) {
  const fs::path file = temp_.path() / "probe.json";
  return wait_until<nlohmann::json>(
      [&] {
        // Parsing without exceptions turns a missing, empty or half-written probe into a discarded
        // value, which becomes an empty object. The readiness check rejects an empty object before
        // `ready` ever sees it.
        auto page = nlohmann::json::parse(read_text(file), nullptr, false);
        return page.is_discarded() ? nlohmann::json::object() : page;
      },
      [&](const nlohmann::json& page) { return !page.empty() && ready(page); }, "the page");
}

// Returns as soon as at least `count` URLs are listed; more than that is accepted.
std::vector<std::string> RealShell::wait_for_opened_urls(std::size_t count) {
  return wait_until<std::vector<std::string>>(
      [&] { return opened_urls(); },
      [count](const std::vector<std::string>& urls) { return urls.size() >= count; },
      "URLs handed to the browser");
}

void RealShell::drive(std::string_view script) {
  // One write, so the program never reads half a line.
  std::ofstream(temp_.path() / "drive", std::ios::app | std::ios::binary)
      << std::string(script) + "\n";
}

std::vector<std::string> RealShell::backend_record() const {
  return read_lines(temp_.path() / "backend-record");
}

std::vector<std::string> RealShell::opened_urls() const {
  return read_lines(temp_.path() / "opened");
}

// The folder lies under the root given in ORIVANE_TEST_APP_DATA; the constructor creates it before
// it writes data_dir.txt.
fs::path RealShell::app_data_dir() const { return temp_.path() / "appdata" / "com.orivane.app"; }

}  // namespace orivane::testing
