// The primary screen's size as the pointer commands clamp to it. Under Wine every
// GetSystemMetrics call costs about 150 us, and a stream of moves would pay two per move, so the
// size is kept: read on first use, read again when the display changes (the control window's
// WM_DISPLAYCHANGE) and once a second with the window's timer, whichever comes first.
#pragma once

struct ScreenSize {
  int w = 0, h = 0;  // physical pixels
};

// The kept size; reads it first when none is kept.
ScreenSize primaryScreenSize();

// Reads the size again now.
void refreshPrimaryScreenSize();
