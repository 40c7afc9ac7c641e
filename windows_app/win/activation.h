// Bringing a window forward, with the Win32 shapes (SetForegroundWindow is declared with the tray's
// calls, which need it too). The real layer forwards to user32; the native tests link the
// recording fake instead.
#pragma once

#include "win/tray.h"
#include "win/types.h"

#ifndef _WIN32
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;
#endif

namespace win {

BOOL IsIconic(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL BringWindowToTop(HWND hwnd);

}  // namespace win
