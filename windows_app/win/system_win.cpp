#include "win/system.h"

namespace win {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size) { return ::GetEnvironmentVariableW(name, buf, size); }
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) { return ::GetSystemTimes(idle, kernel, user); }
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) { return ::GlobalMemoryStatusEx(status); }
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode) {
  return ::EnumDisplaySettingsW(deviceName, modeNum, devMode);
}

}  // namespace win
