// The real orivane.exe as a Windows user meets it: the file itself (a 64-bit GUI program with its
// version record, manifest and icon, importing only system DLLs, stripped), and a start on a
// machine without the WebView2 Runtime, which Wine is.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wide_text_win.h"
#include "support/windows_process.h"

namespace orivane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// The build folder's paths are the Linux host's; Wine shows the host's root as drive Z:.
fs::path host_path(const std::string& path) {
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return fs::path(platform::wide_from_utf8(windows));
}

const fs::path kProgram = host_path(ORIVANE_WINDOWS_PROGRAM);
const fs::path kTestProgram = host_path(ORIVANE_WINDOWS_TEST_PROGRAM);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The parts of the PE file these checks look at.
struct PeFile {
  std::string bytes;
  const IMAGE_NT_HEADERS64* headers = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections;

  explicit PeFile(const fs::path& path) : bytes(read_file(path)) {
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
      return;
    headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
    const auto* first = IMAGE_FIRST_SECTION(headers);
    sections.assign(first, first + headers->FileHeader.NumberOfSections);
  }

  const char* at_rva(DWORD rva) const {
    for (const auto& section : sections) {
      if (rva >= section.VirtualAddress &&
          rva < section.VirtualAddress + std::max(section.Misc.VirtualSize, section.SizeOfRawData))
        return bytes.data() + section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return nullptr;
  }

  std::vector<std::string> imported_dlls() const {
    std::vector<std::string> names;
    const auto& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* entry =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at_rva(directory.VirtualAddress));
    for (; entry != nullptr && entry->Name != 0; ++entry)
      names.push_back(lower(at_rva(entry->Name)));
    return names;
  }
};

TEST(WindowsProgram, IsA64BitGuiProgram) {
  PeFile pe(kProgram);
  ASSERT_NE(pe.headers, nullptr) << kProgram;
  EXPECT_EQ(pe.headers->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(pe.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(pe.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  // No console window opens with it.
  EXPECT_EQ(pe.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(WindowsProgram, ImportsOnlySystemLibraries) {
  // WebView2Loader.dll ships beside the program but is loaded when the window is made, so that
  // its absence is reported to the user instead of stopping the start with a loader error.
  const std::set<std::string> system = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",   "advapi32.dll", "shell32.dll",
      "ole32.dll",    "oleaut32.dll", "shlwapi.dll", "comctl32.dll", "comdlg32.dll",
      "winhttp.dll",  "crypt32.dll",  "bcrypt.dll",  "ws2_32.dll",   "msvcrt.dll",
      "version.dll",  "userenv.dll",  "ntdll.dll",   "uxtheme.dll",  "dwmapi.dll"};
  PeFile pe(kProgram);
  ASSERT_NE(pe.headers, nullptr);
  const auto dlls = pe.imported_dlls();
  EXPECT_FALSE(dlls.empty());
  for (const auto& dll : dlls) {
    const bool crt_api_set = dll.starts_with("api-ms-win-crt-");
    EXPECT_TRUE(system.contains(dll) || crt_api_set) << dll << " is not a system library";
  }
  EXPECT_THAT(dlls, Not(::testing::Contains("webview2loader.dll")));
}

TEST(WindowsProgram, IsStripped) {
  PeFile pe(kProgram);
  ASSERT_NE(pe.headers, nullptr);
  EXPECT_EQ(pe.headers->FileHeader.PointerToSymbolTable, 0u);
  for (const auto& section : pe.sections) {
    const std::string name(reinterpret_cast<const char*>(section.Name),
                           strnlen(reinterpret_cast<const char*>(section.Name), 8));
    EXPECT_FALSE(name.starts_with(".debug") || name.starts_with("/")) << name;
  }
  const auto size = fs::file_size(kProgram);
  std::printf("orivane.exe: %llu bytes\n", static_cast<unsigned long long>(size));
  // Everything is linked in statically; a debug build or an unstripped one is several times this.
  EXPECT_LT(size, 12u * 1024 * 1024);
}

std::wstring version_value(const std::vector<char>& record, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD code_page;
  }* translations = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &size) ||
      size < sizeof(Translation))
    return L"<no translation>";
  wchar_t query[128];
  swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
           translations[0].code_page, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(record.data(), query, reinterpret_cast<void**>(&value), &size))
    return L"<missing>";
  return std::wstring(value);
}

TEST(WindowsProgram, CarriesItsVersionRecordManifestAndIcon) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> record(size);
  ASSERT_TRUE(GetFileVersionInfoW(kProgram.c_str(), 0, size, record.data()));
  EXPECT_EQ(version_value(record, L"CompanyName"), L"orivane");
  EXPECT_EQ(version_value(record, L"FileDescription"), L"Orivane");
  EXPECT_EQ(version_value(record, L"ProductName"), L"Orivane");
  const std::wstring version = platform::wide_from_utf8(ORIVANE_EXPECTED_VERSION);
  EXPECT_EQ(version_value(record, L"FileVersion"), version);
  EXPECT_EQ(version_value(record, L"ProductVersion"), version);

  HMODULE image = LoadLibraryExW(kProgram.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                         SizeofResource(image, manifest));
  EXPECT_THAT(text, HasSubstr("Microsoft.Windows.Common-Controls"));
  EXPECT_THAT(text, HasSubstr("6.0.0.0"));
  EXPECT_THAT(text, HasSubstr("PerMonitorV2"));
  bool has_icon = false;
  EnumResourceNamesW(
      image, MAKEINTRESOURCEW(14),
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR found) -> BOOL {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
      },
      reinterpret_cast<LONG_PTR>(&has_icon));
  EXPECT_TRUE(has_icon);
  // Every size of the icon loads as that size, those kept as PNG inside the icon file too.
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const auto icon = static_cast<HICON>(
        LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr) << size;
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    EXPECT_EQ(colour.bmHeight, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(image);
}

// --- a start without the WebView2 Runtime ---

struct ProgramRun {
  DWORD exit_code = STILL_ACTIVE;
  bool ended = false;
};

ProgramRun run_program(const fs::path& program, const fs::path& report,
                       const std::wstring& extra_environment = L"") {
  std::wstring environment;
  // The shell's environment plus the test build's report file.
  for (wchar_t* block = GetEnvironmentStringsW(); *block != L'\0'; block += wcslen(block) + 1)
    environment += std::wstring(block) + L'\0';
  environment += L"ORIVANE_TEST_FATAL_REPORT=" + report.wstring() + L'\0';
  if (!extra_environment.empty()) environment += extra_environment + L'\0';
  environment += L'\0';
  std::wstring command = L"\"" + program.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ProgramRun outcome;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), program.parent_path().c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "could not start " << program << ": " << GetLastError();
    return outcome;
  }
  outcome.ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!outcome.ended) TerminateProcess(process.hProcess, 99);
  GetExitCodeProcess(process.hProcess, &outcome.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

// Processes of this session still running from `folder`.
std::vector<std::wstring> running_from(const fs::path& folder) {
  std::vector<std::wstring> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, image, &size) &&
        lower(platform::utf8_from_wide(image))
            .starts_with(lower(platform::utf8_from_wide(folder.wstring()))))
      found.emplace_back(image);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

class NoRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("orivane-webview2-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    report_ = folder_ / "report.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path install(bool with_loader) {
    fs::copy_file(kTestProgram, folder_ / "orivane.exe");
    if (with_loader)
      fs::copy_file(kTestProgram.parent_path() / "WebView2Loader.dll",
                    folder_ / "WebView2Loader.dll");
    return folder_ / "orivane.exe";
  }

  fs::path folder_;
  fs::path report_;
};

// The message box as the test build recorded it: its style flags, and its text.
struct RecordedBox {
  unsigned style = 0;
  std::string text;
};

RecordedBox recorded_box(const std::string& report) {
  RecordedBox box;
  constexpr std::string_view kStyle = "MessageBoxW style=0x";
  const auto line_end = report.find('\n');
  if (!report.starts_with(kStyle) || line_end == std::string::npos) {
    ADD_FAILURE() << "no message box recorded: " << report;
    return box;
  }
  box.style = static_cast<unsigned>(std::stoul(report.substr(kStyle.size()), nullptr, 16));
  box.text = report.substr(line_end + 1);
  return box;
}

// The box reads right to left and begins with what the user can act on, in Arabic; the failing
// call and its code follow on their own line, for whoever helps the user.
void expect_arabic_box(const RecordedBox& box, const std::string& detail) {
  EXPECT_EQ(box.style & (MB_RTLREADING | MB_RIGHT), static_cast<unsigned>(MB_RTLREADING | MB_RIGHT))
      << std::hex << box.style;
  EXPECT_EQ(box.style & MB_ICONERROR, static_cast<unsigned>(MB_ICONERROR));
  EXPECT_TRUE(box.text.starts_with("يحتاج البرنامج إلى Microsoft Edge WebView2 Runtime"))
      << box.text;
  EXPECT_THAT(box.text, HasSubstr("\n" + detail));
  EXPECT_THAT(box.text, Not(HasSubstr("the window could not be created")));
}

// Both starts in one test: two copies of the program at once would meet in the single-instance
// guard, and the later one would hand over and end without a word.
TEST_F(NoRuntime, TheUserIsToldWhatIsMissingWithTheResultCode) {
  {
    SCOPED_TRACE("no WebView2 Runtime");
    ProgramRun outcome = run_program(install(/*with_loader=*/true), report_);
    ASSERT_TRUE(outcome.ended) << "the program did not end";
    EXPECT_NE(outcome.exit_code, 0u);
    expect_arabic_box(recorded_box(read_file(report_)),
                      "CreateCoreWebView2EnvironmentWithOptions: HRESULT 0x8");
    // Neither the program nor anything it started (the WebView2 Runtime finds nothing to start,
    // the backend comes after the window) is left behind.
    EXPECT_THAT(running_from(folder_), ::testing::IsEmpty());
  }
  {
    SCOPED_TRACE("no WebView2Loader.dll");
    fs::remove(folder_ / "WebView2Loader.dll");
    fs::remove(report_);
    ProgramRun outcome = run_program(folder_ / "orivane.exe", report_);
    ASSERT_TRUE(outcome.ended) << "the program did not end";
    EXPECT_NE(outcome.exit_code, 0u);
    const RecordedBox box = recorded_box(read_file(report_));
    expect_arabic_box(box, "WebView2Loader.dll: ");
    EXPECT_THAT(box.text, HasSubstr("(os error 126)"));
    EXPECT_THAT(running_from(folder_), ::testing::IsEmpty());
  }
}

// The backend starts while the window is made. When the window then fails, the backend is
// stopped as at any exit (it hears its stdin close and says so) before the program ends, rather
// than being ended with the program's job.
TEST_F(NoRuntime, ABackendStartedAlongsideIsStoppedWhenTheWindowFails) {
  const fs::path program = install(/*with_loader=*/true);
  fs::create_directories(folder_ / "backend");
  fs::create_directories(folder_ / "ui");
  fs::copy_file(helper_program("fake_backend.exe"),
                folder_ / "backend" / "run_server.exe");
  { std::ofstream(folder_ / "backend" / "behaviour.txt") << "record-env"; }
  wchar_t* roaming = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)));
  const fs::path logs = fs::path(roaming) / "com.orivane.app" / "logs";
  CoTaskMemFree(roaming);
  std::error_code ignored;
  for (const char* name : {"seen_env", "backend.log", "backend.old.log", "update.log"})
    fs::remove(logs / name, ignored);

  // The window is made once the backend has started (it writes seen_env first).
  ProgramRun outcome =
      run_program(program, report_, L"ORIVANE_TEST_WINDOW_AFTER=" + (logs / "seen_env").wstring());
  ASSERT_TRUE(outcome.ended) << "the program did not end";
  EXPECT_EQ(outcome.exit_code, 1u);
  EXPECT_THAT(read_file(report_), HasSubstr("CreateCoreWebView2EnvironmentWithOptions: HRESULT"));
  ASSERT_TRUE(fs::exists(logs / "seen_env")) << "the backend never started";
  EXPECT_THAT(read_file(logs / "backend.log"), HasSubstr("stdin closed, leaving"));
  EXPECT_FALSE(fs::exists(logs / "update.log"));
  EXPECT_THAT(running_from(folder_), ::testing::IsEmpty());
}

}  // namespace
}  // namespace orivane::testing
