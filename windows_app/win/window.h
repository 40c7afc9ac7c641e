// Window and process queries, with the Win32 shapes. The real layer forwards to user32 and
// kernel32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

namespace win {

HWND GetForegroundWindow();
int GetWindowTextW(HWND hwnd, LPWSTR buf, int count);
int GetClassNameW(HWND hwnd, LPWSTR buf, int count);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR buf, DWORD* size);
BOOL CloseHandle(HANDLE h);
BOOL IsWindowVisible(HWND hwnd);
// Calls `proc` for every top-level window, synchronously, until it returns 0.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam);

}  // namespace win
