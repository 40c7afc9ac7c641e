#include "win/display.h"

#include <mmsystem.h>

namespace win {

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
BOOL EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  return ::EnumDisplayMonitors(hdc, clip, proc, data);
}
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return ::MonitorFromPoint(pt, flags); }
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) { return ::GetMonitorInfoW(monitor, info); }
UINT timeBeginPeriod(UINT ms) { return ::timeBeginPeriod(ms); }
UINT timeEndPeriod(UINT ms) { return ::timeEndPeriod(ms); }

}  // namespace win
