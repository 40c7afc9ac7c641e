// Screen metrics, DPI awareness and the system timer resolution, with the Win32 shapes. The real
// layer forwards to user32 and winmm; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

#ifndef _WIN32
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
#endif

namespace win {

// SM_CXSCREEN, SM_CYSCREEN: the primary screen's size, in physical pixels once the process is
// DPI aware.
int GetSystemMetrics(int index);
// Makes the whole process DPI aware: metrics, cursor positions and captures in physical pixels.
BOOL SetProcessDPIAware();
// Raises the system timer resolution to `ms` for short sleeps; TIMERR_NOERROR (0) on success.
UINT timeBeginPeriod(UINT ms);
// Gives back a resolution raised by timeBeginPeriod with the same `ms`.
UINT timeEndPeriod(UINT ms);

}  // namespace win
