// The connection check's window ("Bramblink • Bağlantı Denetimi"): one line per check, a line for
// what became of adding the firewall's rules, and the buttons to check again, to close, when the
// firewall lacks an allow rule to add the rules (one elevation prompt for both), and on a public
// network to open Windows' network settings, where the person can make it private. Its buttons
// also work as WM_COMMAND sent to it. UI thread only.
#pragma once

#include "win/types.h"

constexpr UINT ID_DIAG_ADD_FIREWALL_RULE = 3101;
constexpr UINT ID_DIAG_RECHECK = 3102;
constexpr UINT ID_DIAG_CLOSE = 3103;
constexpr UINT ID_DIAG_OPEN_NETWORK_SETTINGS = 3104;

// Opens the window in front (built on first use) and starts a check, whose lines replace the
// window's when it ends.
void openDiagnosticsWindow();

// A check ended (WM_CONNECTION_CHECKED at the control window): its lines go to the window when it
// exists; the check at start also shows its first fault in a balloon.
void onConnectionChecked(WPARAM wParam, LPARAM lParam);
