// Starting programs, with the Win32 shapes: CreateProcessW for an executable and its argument
// string, ShellExecuteExW for what the shell opens by association (shortcuts, web addresses). The
// real layer forwards to kernel32 and shell32; the native tests link the recording fake instead.
// Process and thread handles handed out are closed with win::CloseHandle (win/window.h).
#pragma once

#include "win/types.h"

#ifdef _WIN32
#include <shellapi.h>
#else
using LPBYTE = BYTE*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// The SDK record; HINSTANCE, HKEY and the hIcon/hMonitor union are plain handles here.
struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HANDLE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr int SW_SHOWNORMAL = 1;
constexpr DWORD ERROR_CANCELLED = 1223;
#endif

namespace win {

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
// With SEE_MASK_NOCLOSEPROCESS, info->hProcess receives the started process's handle (or null when
// the shell handed the file to a program already running). On failure win::GetLastError
// (win/pipe_process.h) answers why: ERROR_CANCELLED when the person refused an elevation.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

}  // namespace win
