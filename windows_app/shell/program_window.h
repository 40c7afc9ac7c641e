// What the program's own windows share and the native tests see too: the private messages they
// are sent, numbered in one table, and the scale from sizes at 96 DPI to a window's DPI. The
// Windows-only rest (class, fonts, child controls, texts) is in program_window_win.h.
#pragma once

#include "win/tray.h"

// The program's private window messages, one numbering for every window: all go to the control
// window, a class of the program's own, so they take the ids after WM_USER. The tray callback's
// value is fixed (0x401); a new message takes the next free id here.
enum ProgramMessage : UINT {
  // The tray icon's callback: the low word of lParam is the mouse message.
  WM_TRAYICON = WM_USER + 1,
  // A finished connection check: wParam the CheckReason, lParam a CheckResult* that the receiver
  // owns (shell/connection_check.h).
  WM_CONNECTION_CHECKED = WM_USER + 2,
  // The consent gate's open question changed; the prompt follows it (shell/approval_prompt.h).
  WM_APPROVAL_CHANGED = WM_USER + 3,
};

// `px` pixels at 96 DPI as pixels at `dpi`, rounded to the nearest (halves away from zero), as
// Windows' MulDiv rounds. Every size of the program's windows, controls and fonts is given at
// 96 DPI and scaled with this to the DPI of the window's monitor.
int scaleToDpi(int px, int dpi);
