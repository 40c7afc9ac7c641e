// What the program does as this session changes, and how the person hears that a phone's input
// cannot reach the window in front. Windows sends the control window WM_WTSSESSION_CHANGE (it
// registers for it when it is made); the window hands the change here, on the UI thread.
#pragma once

#include <string>

#include "win/types.h"

// One session change (WM_WTSSESSION_CHANGE's wParam): a lock or an unlock sets sessionLocked; a
// disconnection of the console or the remote client (another user has the screen) sets
// sessionDisconnected and lets go of the service's phones and ports, a connection takes the ports
// back. The stream task is woken (it captures nothing while locked or disconnected) and the
// change logged. Logons, logoffs and other codes change nothing.
void onSessionChange(WPARAM change);

// The balloon that says a phone's input was held back for an elevated window.
inline constexpr const char* higherWindowBalloonTitle = "Bramblink";
inline constexpr const char* higherWindowBalloonText = "Yönetici penceresi önde: telefon komutları ulaşmıyor";

// Asks the UI thread to show that balloon (WM_INPUT_HELD to the control window); any task may
// call. Nothing without a control window.
void tellInputHeldForHigherWindow();

// The UI thread's part: shows the balloon at the tray icon.
void showInputHeldBalloon();
