#include "win/tray.h"

namespace win {

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) { return ::Shell_NotifyIconW(message, data); }
HMENU CreatePopupMenu() { return ::CreatePopupMenu(); }
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) { return ::AppendMenuW(menu, flags, id, text); }
BOOL DestroyMenu(HMENU menu) { return ::DestroyMenu(menu); }
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect) {
  return ::TrackPopupMenu(menu, flags, x, y, reserved, owner, rect);
}
BOOL SetForegroundWindow(HWND hwnd) { return ::SetForegroundWindow(hwnd); }
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(hwnd, msg, wParam, lParam); }
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) { return ::SetTimer(hwnd, id, elapseMs, nullptr); }

}  // namespace win
