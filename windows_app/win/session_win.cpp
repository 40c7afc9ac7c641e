#include "win/session.h"

#include <wtsapi32.h>

#include <cwchar>

namespace win {

BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags) { return ::WTSRegisterSessionNotification(hwnd, flags); }
BOOL WTSUnRegisterSessionNotification(HWND hwnd) { return ::WTSUnRegisterSessionNotification(hwnd); }

bool inputDesktopIsDefault() {
  HDESK desk = ::OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (!desk) return false;  // the secure desktop refuses a user's program
  WCHAR name[64] = {};
  DWORD needed = 0;
  const BOOL ok = ::GetUserObjectInformationW(desk, UOI_NAME, name, sizeof name - sizeof(WCHAR), &needed);
  ::CloseDesktop(desk);
  return ok && _wcsicmp(name, L"Default") == 0;
}

DWORD GetCurrentProcessId() { return ::GetCurrentProcessId(); }
HANDLE GetCurrentProcess() { return ::GetCurrentProcess(); }

BOOL GetProcessIntegrityLevel(HANDLE process, DWORD* level) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return FALSE;
  // A TOKEN_MANDATORY_LABEL followed by its SID, which has a single sub-authority.
  alignas(TOKEN_MANDATORY_LABEL) BYTE buf[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const BOOL ok = ::GetTokenInformation(token, TokenIntegrityLevel, buf, sizeof buf, &size);
  ::CloseHandle(token);
  if (!ok) return FALSE;
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buf)->Label.Sid;
  if (!sid || !::IsValidSid(sid)) return FALSE;
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (count == 0) return FALSE;
  *level = *::GetSidSubAuthority(sid, count - 1);
  return TRUE;
}

BOOL SetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS infoClass, void* info, DWORD size) {
  return ::SetProcessInformation(process, infoClass, info, size);
}

}  // namespace win
