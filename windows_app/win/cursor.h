// The system mouse cursor: where it is, which one is showing, and drawing it into a device
// context, with the Win32 shapes. The real layer forwards to user32; the native tests link the
// recording fake instead.
#pragma once

#include "win/gdi.h"
#include "win/types.h"

#ifndef _WIN32
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;

struct POINT {
  LONG x;
  LONG y;
};

struct CURSORINFO {
  DWORD cbSize;
  DWORD flags;
  HCURSOR hCursor;
  POINT ptScreenPos;
};

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

constexpr DWORD CURSOR_SHOWING = 0x00000001;
constexpr UINT DI_NORMAL = 0x0003;
#endif

namespace win {

// The cursor's position in screen pixels; zero on failure.
BOOL GetCursorPos(POINT* pt);
// Fills `info`, whose cbSize the caller sets; zero on failure.
BOOL GetCursorInfo(CURSORINFO* info);
// Fills `info` with the hotspot and two new bitmaps (mask and colour, either may be null) that
// the caller deletes; zero on failure.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);

}  // namespace win
