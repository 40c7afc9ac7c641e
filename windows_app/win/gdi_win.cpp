#include "win/gdi.h"

namespace win {

HDC GetDC(HWND hwnd) { return ::GetDC(hwnd); }
int ReleaseDC(HWND hwnd, HDC hdc) { return ::ReleaseDC(hwnd, hdc); }
HDC CreateCompatibleDC(HDC hdc) { return ::CreateCompatibleDC(hdc); }
BOOL DeleteDC(HDC hdc) { return ::DeleteDC(hdc); }
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) { return ::CreateCompatibleBitmap(hdc, cx, cy); }
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset) {
  return ::CreateDIBSection(hdc, bmi, usage, bits, section, offset);
}
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) { return ::SelectObject(hdc, obj); }
BOOL DeleteObject(HGDIOBJ obj) { return ::DeleteObject(obj); }
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  return ::BitBlt(dst, x, y, cx, cy, src, x1, y1, rop);
}
int SetStretchBltMode(HDC hdc, int mode) { return ::SetStretchBltMode(hdc, mode); }
BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
  return ::StretchBlt(dst, xDst, yDst, wDst, hDst, src, xSrc, ySrc, wSrc, hSrc, rop);
}
BOOL GdiFlush() { return ::GdiFlush(); }
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format) {
  return ::DrawTextW(hdc, text, count, rect, format);
}

}  // namespace win
