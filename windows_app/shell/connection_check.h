// When the connection check runs and where its result goes: at start (a balloon when something
// fails), when the network's addresses change, and when the user asks (the check's window). The
// check runs on a task of its own, since Windows may take a moment to answer; its result reaches
// the control window as WM_CONNECTION_CHECKED and is shown on the UI thread.
#pragma once

#include <cstdint>

#include "diagnose/checks.h"
#include "shell/program_window.h"  // WM_CONNECTION_CHECKED, which carries a finished check
#include "win/tray.h"

enum class CheckReason : uintptr_t { start, networkChange, user };

// Starts a check on a task of its own. At start it first waits (a few seconds at most) for the
// service's ports to be tried. False when no task could start.
bool startConnectionCheck(CheckReason why);

// Starts the task that runs a check whenever the network's addresses change (once they have
// settled). Ends when Windows cannot report changes.
bool startNetworkWatch();

// The result a WM_CONNECTION_CHECKED carried, or nothing when a later check's result was already
// taken (results of overlapping checks may arrive out of order; only the newest is shown).
struct CheckDelivery {
  CheckReason why;
  CheckResult result;
  bool newest;
};
CheckDelivery takeCheckResult(WPARAM wParam, LPARAM lParam);

// The balloon's title when the check at start finds a fault.
inline constexpr const char* checkBalloonTitle = "Bramblink • Bağlantı sorunu";

// The check at start shows its first fault, if any, in a balloon at the tray icon; other checks
// show none (their lines go to the log and the check window). UI thread.
void showBalloonForCheckAtStart(const CheckDelivery& delivered);
