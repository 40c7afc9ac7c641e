#include "win/window.h"

namespace win {

HWND GetForegroundWindow() { return ::GetForegroundWindow(); }
int GetWindowTextW(HWND hwnd, LPWSTR buf, int count) { return ::GetWindowTextW(hwnd, buf, count); }
int GetClassNameW(HWND hwnd, LPWSTR buf, int count) { return ::GetClassNameW(hwnd, buf, count); }
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* pid) { return ::GetWindowThreadProcessId(hwnd, pid); }
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid) { return ::OpenProcess(access, inherit, pid); }
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR buf, DWORD* size) {
  return ::QueryFullProcessImageNameW(process, flags, buf, size);
}
BOOL CloseHandle(HANDLE h) { return ::CloseHandle(h); }
BOOL IsWindowVisible(HWND hwnd) { return ::IsWindowVisible(hwnd); }
BOOL IsWindow(HWND hwnd) { return ::IsWindow(hwnd); }
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lparam) { return ::EnumWindows(proc, lparam); }
BOOL AllowSetForegroundWindow(DWORD pid) { return ::AllowSetForegroundWindow(pid); }
DWORD GetCurrentThreadId() { return ::GetCurrentThreadId(); }
BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach) {
  return ::AttachThreadInput(attach, attachTo, doAttach);
}

}  // namespace win
