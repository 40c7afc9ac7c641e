#include "win/activation.h"

namespace win {

BOOL IsIconic(HWND hwnd) { return ::IsIconic(hwnd); }
BOOL ShowWindow(HWND hwnd, int cmdShow) { return ::ShowWindow(hwnd, cmdShow); }
BOOL BringWindowToTop(HWND hwnd) { return ::BringWindowToTop(hwnd); }
BOOL SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(hwnd); }

}  // namespace win
