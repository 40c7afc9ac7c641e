// Process environment and system figures, with the Win32 shapes. The real layer forwards to
// kernel32 and user32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

namespace win {

// Copies the variable's value with its NUL into `buf` and returns its length without the NUL;
// returns the size needed (with the NUL) when `size` is too small, and 0 when it is unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buf, DWORD size);

// System-wide idle, kernel (idle included) and user time since boot, in 100-ns units. Zero on
// failure, leaving the three records as they were.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

// Fills `status`, whose dwLength the caller sets to sizeof(MEMORYSTATUSEX); zero on failure.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// Fills `devMode` (dmSize set by the caller) with mode `modeNum` of display `deviceName`, or of
// the primary display when null; ENUM_CURRENT_SETTINGS asks for the mode in use. Zero on failure.
BOOL EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode);

}  // namespace win
