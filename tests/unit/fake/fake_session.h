// The fake's session: whether it is locked (or its secure desktop is up), the windows registered
// for its notifications, and what the program asked of its power throttling.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "win/session.h"

struct FakeSession {
  // The session's desktop does not take input: the lock screen, or (secureDesktop) an elevation
  // prompt or Ctrl+Alt+Del. Then the screen cannot be read (BitBlt from it fails) and injected
  // input is refused (SendInput returns 0, keybd_event and mouse_event have no effect), as on
  // Windows, where only the input desktop can be read or given input (OpenInputDesktop and
  // SendInput, learn.microsoft.com; the lock screen and the secure desktop are Winlogon's).
  // Wine has no lock screen, so only the fake shows it. Posting the session's message is the
  // test's part: Windows sends WM_WTSSESSION_CHANGE along with the change.
  std::atomic<bool> locked{false};
  std::atomic<bool> secureDesktop{false};

  std::mutex mu;
  std::vector<HWND> registered;  // windows registered for the session's notifications, not yet unregistered
  // Every ProcessPowerThrottling record the program gave, in order: {ControlMask, StateMask}.
  std::vector<std::pair<ULONG, ULONG>> throttling;
  bool throttlingFails = false;  // SetProcessInformation fails, as before Windows 10 1709
};
extern FakeSession& fakeSession;

void resetFakeSession();

// Whether the session's desktop takes no input and shows no screen now.
inline bool fakeDesktopAway() { return fakeSession.locked || fakeSession.secureDesktop; }
