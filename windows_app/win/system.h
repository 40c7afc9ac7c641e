// Process environment and system figures, with the Win32 shapes. The real layer forwards to
// kernel32 and user32; the native tests link the recording fake instead.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "win/types.h"

#ifndef _WIN32
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
#endif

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

// The local date and time, to the millisecond.
void GetLocalTime(SYSTEMTIME* time);

// Milliseconds since the system started; never goes back.
uint64_t GetTickCount64();

// The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM, in `languageId`, 0: the
// user's language) into `buf` of `size` units with its NUL; returns its length without the NUL,
// 0 when the system has no text for it.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buf, DWORD size,
                     va_list* arguments);

// Tells the system that the calling thread's stack below the caller's frame (less a margin for the
// calls that follow) holds nothing it needs: those pages go back to the system and come back as
// zeros when the stack grows into them again. Under Wine a new thread's start writes over most of
// its stack (about 1 MiB), which would otherwise stay resident for the thread's whole life.
void GiveBackUnusedStack();

}  // namespace win
