// GDI device contexts, bitmaps and blits for screen capture, text measuring for the program's
// windows, with the Win32 shapes, and small holders that give each object back when they go out
// of scope. The real layer forwards to
// gdi32 and user32; the native tests link the recording fake instead.
#pragma once

#include "win/types.h"

#ifndef _WIN32
struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int COLORONCOLOR = 3;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD BI_RGB = 0;

constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_EXPANDTABS = 0x40;
constexpr UINT DT_CALCRECT = 0x400;
constexpr UINT DT_NOPREFIX = 0x800;
#endif

namespace win {

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
int SetStretchBltMode(HDC hdc, int mode);
BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop);
BOOL GdiFlush();
// With DT_CALCRECT: measures `text` (`count` units, -1 up to its NUL) in the font selected into
// `hdc`, widening or narrowing `rect` to the text's extent from its top-left corner; with
// DT_WORDBREAK the lines break between words at the rectangle's width. Returns the height.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rect, UINT format);

// A screen (or window) device context from GetDC, released with ReleaseDC.
struct WindowDc {
  HWND hwnd = nullptr;
  HDC hdc = nullptr;
  explicit WindowDc(HWND w) : hwnd(w), hdc(win::GetDC(w)) {}
  ~WindowDc() {
    if (hdc) win::ReleaseDC(hwnd, hdc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
};

// A memory device context, deleted with DeleteDC.
struct MemoryDc {
  HDC hdc = nullptr;
  explicit MemoryDc(HDC compatibleWith) : hdc(win::CreateCompatibleDC(compatibleWith)) {}
  ~MemoryDc() {
    if (hdc) win::DeleteDC(hdc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
};

// A GDI object (bitmap, brush, ...) that we created, deleted with DeleteObject.
struct GdiObject {
  HGDIOBJ obj = nullptr;
  explicit GdiObject(HGDIOBJ o) : obj(o) {}
  ~GdiObject() {
    if (obj) win::DeleteObject(obj);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
};

// An object selected into a device context; the previous object goes back in when this ends,
// so that the selected object can then be deleted.
struct Selection {
  HDC hdc = nullptr;
  HGDIOBJ previous = nullptr;
  Selection(HDC dc, HGDIOBJ obj) : hdc(dc), previous(win::SelectObject(dc, obj)) {}
  ~Selection() {
    if (previous) win::SelectObject(hdc, previous);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
};

}  // namespace win
