#include "win/cursor.h"

namespace win {

BOOL GetCursorPos(POINT* pt) { return ::GetCursorPos(pt); }
BOOL GetCursorInfo(CURSORINFO* info) { return ::GetCursorInfo(info); }
BOOL GetIconInfo(HICON icon, ICONINFO* info) { return ::GetIconInfo(icon, info); }
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags) {
  return ::DrawIconEx(hdc, x, y, icon, cx, cy, step, flickerFree, flags);
}

}  // namespace win
