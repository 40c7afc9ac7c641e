#include "win/activation.h"

namespace win {

BOOL IsIconic(HWND hwnd) { return ::IsIconic(hwnd); }
BOOL ShowWindow(HWND hwnd, int cmdShow) { return ::ShowWindow(hwnd, cmdShow); }
BOOL BringWindowToTop(HWND hwnd) { return ::BringWindowToTop(hwnd); }

}  // namespace win
