// A stand-in for a program the service starts (a browser, an application, a shortcut's target):
// appends one line to "<its own path>.log" holding the arguments it was started with, as the
// system splits them (CommandLineToArgvW), each hex-encoded UTF-8, separated by spaces; "-" stands
// for an empty argument. The program name is left out. Then it ends.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "core/utf8.h"

int wmain(int, wchar_t**) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  std::string line = "args";
  for (int i = 1; i < argc; ++i) {
    std::size_t n = 0;
    while (argv[i][n]) ++n;
    const std::string arg = utf8FromUtf16(reinterpret_cast<const WCHAR*>(argv[i]), n);
    line += ' ';
    if (arg.empty()) line += '-';
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char c : arg) {
      line += hex[c >> 4];
      line += hex[c & 15];
    }
  }
  line += '\n';
  LocalFree(argv);

  wchar_t self[MAX_PATH + 8];
  const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return 3;
  std::wstring logPath = std::wstring(self, len) + L".log";
  HANDLE f = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
