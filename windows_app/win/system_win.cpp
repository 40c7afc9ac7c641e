#include "win/system.h"

namespace win {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size) { return ::GetEnvironmentVariableW(name, buf, size); }
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) { return ::GetSystemTimes(idle, kernel, user); }
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) { return ::GlobalMemoryStatusEx(status); }
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode) {
  return ::EnumDisplaySettingsW(deviceName, modeNum, devMode);
}
void GetLocalTime(SYSTEMTIME* time) { ::GetLocalTime(time); }
uint64_t GetTickCount64() { return ::GetTickCount64(); }
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buf, DWORD size,
                     va_list* arguments) {
  return ::FormatMessageW(flags, source, messageId, languageId, buf, size, arguments);
}

}  // namespace win
