#include "fake/fake_session.h"

#include <algorithm>

FakeSession& fakeSession = *new FakeSession;  // never destroyed: tasks may call in as the process exits

void resetFakeSession() {
  fakeSession.locked = false;
  fakeSession.secureDesktop = false;
  std::lock_guard lock(fakeSession.mu);
  fakeSession.registered.clear();
  fakeSession.throttling.clear();
  fakeSession.throttlingFails = false;
}

namespace win {

// A window registers once; a second registration of the same window fails, and only a registered
// window can be unregistered.
BOOL WTSRegisterSessionNotification(HWND hwnd, DWORD flags) {
  std::lock_guard lock(fakeSession.mu);
  auto& r = fakeSession.registered;
  if (!hwnd || flags != NOTIFY_FOR_THIS_SESSION || std::count(r.begin(), r.end(), hwnd)) return FALSE;
  r.push_back(hwnd);
  return TRUE;
}

BOOL WTSUnRegisterSessionNotification(HWND hwnd) {
  std::lock_guard lock(fakeSession.mu);
  auto& r = fakeSession.registered;
  const auto it = std::find(r.begin(), r.end(), hwnd);
  if (it == r.end()) return FALSE;
  r.erase(it);
  return TRUE;
}

bool inputDesktopIsDefault() { return !fakeDesktopAway(); }

// Only the calling process's pseudo handle, the documented class and record size, and the defined
// flags are taken (SetProcessInformation, PROCESS_POWER_THROTTLING_STATE, learn.microsoft.com);
// a StateMask bit outside ControlMask is meaningless and refused here.
BOOL SetProcessInformation(HANDLE process, PROCESS_INFORMATION_CLASS infoClass, void* info, DWORD size) {
  std::lock_guard lock(fakeSession.mu);
  if (fakeSession.throttlingFails || process != reinterpret_cast<HANDLE>(~uintptr_t{0}) ||
      infoClass != ProcessPowerThrottling || size != sizeof(PROCESS_POWER_THROTTLING_STATE) || !info)
    return FALSE;
  const auto* s = static_cast<const PROCESS_POWER_THROTTLING_STATE*>(info);
  constexpr ULONG valid = PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  if (s->Version != PROCESS_POWER_THROTTLING_CURRENT_VERSION || (s->ControlMask & ~valid) ||
      (s->StateMask & ~s->ControlMask))
    return FALSE;
  fakeSession.throttling.emplace_back(s->ControlMask, s->StateMask);
  return TRUE;
}

}  // namespace win
