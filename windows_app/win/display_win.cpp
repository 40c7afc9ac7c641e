#include "win/display.h"

#include <mmsystem.h>

namespace win {

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }
BOOL SetProcessDPIAware() { return ::SetProcessDPIAware(); }
UINT timeBeginPeriod(UINT ms) { return ::timeBeginPeriod(ms); }
UINT timeEndPeriod(UINT ms) { return ::timeEndPeriod(ms); }

}  // namespace win
