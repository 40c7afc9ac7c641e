#include "shell/session_watch.h"

#include "core/log.h"
#include "core/state.h"
#include "shell/program_window.h"
#include "shell/tray.h"
#include "win/session.h"
#include "win/tray.h"

void onSessionChange(WPARAM change) {
  switch (change) {
    case WTS_SESSION_LOCK:
      sessionLocked = true;
      logSessionChange("locked: no capture, phones' commands dropped");
      break;
    case WTS_SESSION_UNLOCK:
      sessionLocked = false;
      // The lock screen was the input desktop; the next snapshot looks again.
      secureDesktopUp = false;
      logSessionChange("unlocked");
      break;
    case WTS_CONSOLE_DISCONNECT:
    case WTS_REMOTE_DISCONNECT:
      if (sessionDisconnected.exchange(true)) return;
      logSessionChange("disconnected: phones and ports let go of for the user who has the screen");
      if (serviceCalls.letGoOfPorts) serviceCalls.letGoOfPorts();
      break;
    case WTS_CONSOLE_CONNECT:
    case WTS_REMOTE_CONNECT:
      if (!sessionDisconnected.exchange(false)) return;
      secureDesktopUp = false;
      logSessionChange("connected: ports taken back");
      if (serviceCalls.takePortsBack) serviceCalls.takePortsBack();
      break;
    default:
      return;
  }
  wakeScreenStream();
}

void tellInputHeldForHigherWindow() {
  if (const HWND main = hwndMain.load()) win::PostMessageW(main, WM_INPUT_HELD, 0, 0);
}

void showInputHeldBalloon() { showTrayBalloon(higherWindowBalloonTitle, higherWindowBalloonText); }
