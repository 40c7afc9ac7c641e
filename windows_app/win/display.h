// Screen metrics, the monitors of the desk, DPI awareness and the system timer resolution, with
// the Win32 shapes. The real layer forwards to user32 and winmm; the native tests link the
// recording fake instead.
#pragma once

#include "win/cursor.h"  // POINT; RECT through win/gdi.h
#include "win/types.h"

#ifndef _WIN32
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

struct HMONITOR__;
using HMONITOR = HMONITOR__*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, LPRECT, LPARAM);

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
#endif

namespace win {

// SM_CXSCREEN, SM_CYSCREEN: the primary screen's size, in physical pixels (the manifest makes
// the process aware of every monitor's DPI).
int GetSystemMetrics(int index);
// Calls `proc` with each monitor of the desk (no DC, no clip: virtual-screen coordinates, the
// primary's top-left at 0, 0, so a monitor left of it has negative x) until it returns FALSE.
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
// The monitor holding `pt`; with MONITOR_DEFAULTTONEAREST the nearest one for a point off every
// monitor.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// Fills `info` (whose cbSize the caller sets) with the monitor's rectangle; zero for a monitor
// that is gone.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// Raises the system timer resolution to `ms` for short sleeps; TIMERR_NOERROR (0) on success.
UINT timeBeginPeriod(UINT ms);
// Gives back a resolution raised by timeBeginPeriod with the same `ms`.
UINT timeEndPeriod(UINT ms);

}  // namespace win
