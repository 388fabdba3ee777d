// A fake installer for the Windows tests: writes the arguments it was given, split by
// CommandLineToArgvW, one per line (UTF-8) to "received.txt" beside itself, renamed into place
// so that a reader never sees half of it.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string>

int wmain() {
  int count = 0;
  wchar_t** items = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string text;
  for (int i = 1; i < count; ++i) {
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, items[i], -1, nullptr, 0, nullptr, nullptr);
    std::string item(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, items[i], -1, item.data(), length, nullptr, nullptr);
    item.resize(item.size() - 1);
    text += item + "\n";
  }
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  folder = folder.substr(0, folder.rfind(L'\\') + 1);
  const std::wstring partial = folder + L"received.partial";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), (folder + L"received.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
  return 0;
}
