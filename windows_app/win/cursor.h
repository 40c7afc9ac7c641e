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

// Taking turns at the display. Under Wine a thread's first use of the pointer or of input opens
// the thread's own connection to the X server, and the thread's end closes it. libX11 keeps the
// input methods of those connections in one list without a lock, so two threads doing either at
// once can free the same memory twice: the heap is corrupted, and the process crashes later, often
// when some thread ends at quit. Every task that reads or moves the pointer or sends input calls
// joinDisplay() before its first such call, which makes that call while no other thread joins or
// leaves; a task that ends calls holdDisplayTurnUntilThreadEnds() as its very last act. On Windows both cost
// only a mutex. Calling it again on a thread that has joined costs nothing, so a task joins where it
// first needs the display (a loop's turn that has a phone to serve), and one that never does keeps
// no connection to the display (under Wine about 1 MiB each).
void joinDisplay();
// Takes the turn and keeps it: the system frees a mutex whose owner ended (abandoned) only after
// the thread's libraries have let go of the display, so the next thread to join waits for that.
void holdDisplayTurnUntilThreadEnds();

// The cursor's position in screen pixels; zero on failure.
BOOL GetCursorPos(POINT* pt);
// Fills `info`, whose cbSize the caller sets; zero on failure.
BOOL GetCursorInfo(CURSORINFO* info);
// Fills `info` with the hotspot and two new bitmaps (mask and colour, either may be null) that
// the caller deletes; zero on failure.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);

}  // namespace win
