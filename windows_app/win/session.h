// The session this process runs in and the rights and power it runs with, with the Win32 shapes:
// session notifications to a window, whether input goes to this session's desktop, the integrity
// level of a process, and the process's power throttling. The real layer forwards to wtsapi32,
// user32, advapi32 and kernel32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

#ifdef _WIN32
#include <wtsapi32.h>
#else
constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
// WM_WTSSESSION_CHANGE's wParam.
constexpr WPARAM WTS_CONSOLE_CONNECT = 0x1;
constexpr WPARAM WTS_CONSOLE_DISCONNECT = 0x2;
constexpr WPARAM WTS_REMOTE_CONNECT = 0x3;
constexpr WPARAM WTS_REMOTE_DISCONNECT = 0x4;
constexpr WPARAM WTS_SESSION_LOGON = 0x5;
constexpr WPARAM WTS_SESSION_LOGOFF = 0x6;
constexpr WPARAM WTS_SESSION_LOCK = 0x7;
constexpr WPARAM WTS_SESSION_UNLOCK = 0x8;
constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;

// Mandatory integrity levels: the last sub-authority of a token's integrity SID.
constexpr DWORD SECURITY_MANDATORY_LOW_RID = 0x1000;
constexpr DWORD SECURITY_MANDATORY_MEDIUM_RID = 0x2000;
constexpr DWORD SECURITY_MANDATORY_HIGH_RID = 0x3000;
constexpr DWORD SECURITY_MANDATORY_SYSTEM_RID = 0x4000;

// The SDK's values (processthreadsapi.h): the class's place in PROCESS_INFORMATION_CLASS and the
// record SetProcessInformation takes for it.
enum PROCESS_INFORMATION_CLASS { ProcessPowerThrottling = 4 };
struct PROCESS_POWER_THROTTLING_STATE {
  ULONG Version;
  ULONG ControlMask;  // the throttling kinds this process decides itself
  ULONG StateMask;    // of those, the ones switched on
};
constexpr ULONG PROCESS_POWER_THROTTLING_CURRENT_VERSION = 1;
constexpr ULONG PROCESS_POWER_THROTTLING_EXECUTION_SPEED = 0x1;            // EcoQoS
constexpr ULONG PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION = 0x4;  // timeBeginPeriod ignored
#endif

namespace win {

// Sends `hwnd` WM_WTSSESSION_CHANGE for this session's changes (flags NOTIFY_FOR_THIS_SESSION):
// locked, unlocked, connected to or disconnected from the console or a remote client. Every
// registration is undone with WTSUnRegisterSessionNotification before the window goes.
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
BOOL WTSUnRegisterSessionNotification(HWND hwnd);

// Whether the desktop that receives the keyboard and the mouse is this session's "Default"
// desktop (OpenInputDesktop, its UOI_NAME). False while the secure desktop is up (the lock
// screen, Ctrl+Alt+Del, an elevation prompt): that desktop cannot be opened by a user's program.
bool inputDesktopIsDefault();

DWORD GetCurrentProcessId();
// The pseudo handle of the calling process; it needs no closing.
HANDLE GetCurrentProcess();

// The mandatory integrity level of `process`'s token (OpenProcessToken with TOKEN_QUERY, then
// GetTokenInformation TokenIntegrityLevel; the level is the label SID's last sub-authority, one
// of the SECURITY_MANDATORY_*_RID values). `process` needs PROCESS_QUERY_LIMITED_INFORMATION.
// FALSE when the token cannot be opened or read.
BOOL GetProcessIntegrityLevel(HANDLE process, DWORD* level);

// With ProcessPowerThrottling and a PROCESS_POWER_THROTTLING_STATE: which kinds of throttling the
// process decides itself (ControlMask) and which of those are on (StateMask); both 0 leave every
// kind to the system again. Windows before 10 1709 fails the call.
BOOL SetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS infoClass, void* info, DWORD size);

}  // namespace win
