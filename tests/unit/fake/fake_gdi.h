// The fake's screen, cursor and GDI: a scripted screen picture and cursor, and GDI objects with
// real pixels, so that tests can decode a frame and see what the capture did. Every call is
// logged with the handles it took and gave, and live objects are counted, so that a leak or a
// release out of order shows.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win/cursor.h"
#include "win/display.h"
#include "win/gdi.h"

// A monitor of the fake desk: its rectangle in virtual-screen pixels and its handle's number.
struct FakeMonitor {
  RECT rect;
  int id;
};

struct FakeGdi {
  // --- scripted ---
  int screenW = 1920, screenH = 1080;  // the primary monitor's size
  // The desk's monitors, the primary first with its top-left at (0, 0) (setFakeMonitors). Empty:
  // the primary alone, screenW x screenH, handle 1.
  std::vector<FakeMonitor> monitors;
  // Runs as BitBlt is entered, before anything is copied: a monitor unplugged mid-capture.
  std::function<void()> onBitBlt;
  // The screen's colour at a point of the desk, 0xRRGGBB; points off every monitor read black.
  std::function<uint32_t(int x, int y)> screenPixel = [](int, int) { return 0x808080u; };
  POINT cursorPos{960, 540};      // GetCursorPos, and the cursor's place in GetCursorInfo
  bool cursorInfoOk = true;
  DWORD cursorFlags = CURSOR_SHOWING;
  HCURSOR cursor = reinterpret_cast<HCURSOR>(uintptr_t{0xC0});
  bool iconInfoOk = true;
  DWORD hotspotX = 0, hotspotY = 0;
  bool iconHasColor = true;       // a monochrome cursor has only the mask bitmap
  bool drawIconOk = true;
  int cursorSize = 16;            // DrawIconEx paints a square of this size...
  uint32_t cursorColor = 0xFF00FF;  // ...in this colour, top-left at the point given
  // Call name -> which call of that name fails (1 = the first). "CreateDIBSection.bits" makes
  // that call return a bitmap but no pixel pointer.
  std::map<std::string, int> failAt;

  // --- recorded ---
  std::vector<std::string> log;   // "Name(args)->result", in call order
  std::map<std::string, int> calls;
  int liveDcs = 0;                // GetDC and CreateCompatibleDC minus their releases
  int liveObjects = 0;            // bitmaps created minus deleted (icon bitmaps included)
  std::vector<POINT> drawnCursors;  // DrawIconEx positions that were painted
  std::vector<UINT> timerPeriods;   // periods raised by timeBeginPeriod and not yet ended
};
extern FakeGdi& fakeGdi;

// A fresh screen and cursor, no objects, empty log.
void resetFakeGdi();

// The desk becomes these monitors, the primary first, each with a new handle; screenW and screenH
// follow the primary.
void setFakeMonitors(const std::vector<RECT>& rects);
// Monitor `index` (not the primary) is unplugged: its handle is no longer valid and its pixels are
// gone. The cursor stays where it was, so the code cannot rely on Windows moving it first.
void unplugFakeMonitor(size_t index);

// A font as CreateFontW makes it, `height` as its lfHeight (negative: the characters' height in
// pixels). The fake's DrawTextW measures every unit of a text in it as a third of that height wide
// and a line as four thirds of it tall, rounded up: a text's extent grows with its length and the
// font's size, as a proportional font's does.
HFONT fakeFont(int height);

// The log entries from the first one that starts with `name` on.
std::vector<std::string> fakeGdiLogFrom(const std::string& name);
