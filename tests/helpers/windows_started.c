/* A stand-in Windows program for the installer tests: appends its own path and its command line
   (after the program name) to the file named by E2E_RECORD, and ends. */
#include <stdio.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  wchar_t record[MAX_PATH];
  wchar_t program[MAX_PATH];
  if (!GetEnvironmentVariableW(L"E2E_RECORD", record, MAX_PATH)) return 2;
  GetModuleFileNameW(NULL, program, MAX_PATH);
  wchar_t line[4 * MAX_PATH];
  _snwprintf(line, 4 * MAX_PATH, L"%ls [%ls]\n", program, command_line);
  line[4 * MAX_PATH - 1] = 0;
  char bytes[16 * MAX_PATH];
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, NULL, NULL);
  FILE* file = _wfopen(record, L"ab");
  if (!file || size <= 1) return 3;
  fwrite(bytes, 1, (size_t)size - 1, file);
  fclose(file);
  return 0;
}
