#include "win/system.h"

#include <cstdint>

namespace win {

namespace {

// Room left below the caller's frame for the calls it makes next.
constexpr uintptr_t stackMargin = 64 * 1024;

}  // namespace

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

void GiveBackUnusedStack() {
  volatile char here = 0;
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  const uintptr_t page = system.dwPageSize;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(&here) - stackMargin) & ~(page - 1);
  MEMORY_BASIC_INFORMATION region{};
  if (!::VirtualQuery(reinterpret_cast<LPCVOID>(end - 1), &region, sizeof region)) return;
  // From the bottom of the stack's reservation up to `end`: only pages that are committed, plain
  // read-write (never the guard page that grows the stack) are reset; their commitment stays.
  uintptr_t at = reinterpret_cast<uintptr_t>(region.AllocationBase);
  for (int regions = 0; at < end && regions < 16; ++regions) {
    if (!::VirtualQuery(reinterpret_cast<LPCVOID>(at), &region, sizeof region)) return;
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (region.State == MEM_COMMIT && region.Protect == PAGE_READWRITE) {
      const uintptr_t upTo = next < end ? next : end;
      ::VirtualAlloc(reinterpret_cast<LPVOID>(at), upTo - at, MEM_RESET, PAGE_NOACCESS);
    }
    at = next;
  }
}

}  // namespace win
