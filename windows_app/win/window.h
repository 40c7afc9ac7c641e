// Window and process queries, with the Win32 shapes. The real layer forwards to user32 and
// kernel32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

#ifndef _WIN32
constexpr DWORD ASFW_ANY = static_cast<DWORD>(-1);
#endif

namespace win {

HWND GetForegroundWindow();
int GetWindowTextW(HWND hwnd, LPWSTR buf, int count);
int GetClassNameW(HWND hwnd, LPWSTR buf, int count);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR buf, DWORD* size);
BOOL CloseHandle(HANDLE h);
BOOL IsWindowVisible(HWND hwnd);
// Whether `hwnd` names a window that still exists.
BOOL IsWindow(HWND hwnd);
// Calls `proc` for every top-level window, synchronously, until it returns 0.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam);
DWORD GetCurrentThreadId();
// Shares (or, with attach FALSE, stops sharing) the input state of thread `attach` with thread
// `attachTo`; every attachment must be undone by its caller.
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach);
// Lets process `pid` (ASFW_ANY: any process) bring a window to the front, which it would
// otherwise be refused; works only while the caller could set the foreground window itself.
BOOL AllowSetForegroundWindow(DWORD pid);

}  // namespace win
