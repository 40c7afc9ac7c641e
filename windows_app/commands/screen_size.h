// The desk's monitors as the pointer commands clamp to them. Under Wine every question about the
// display costs a round trip to the wineserver, and a stream of moves would pay one per move, so
// the monitors are kept: read on first use, read again when the display changes (the control
// window's WM_DISPLAYCHANGE) and every screenSizeCheckPeriod at the window's timer.
#pragma once

#include "core/state.h"

// The kept monitors; reads them first when none are kept.
Desk deskMonitors();

// Reads the monitors again now. A desk whose monitors cannot be listed counts as the primary
// screen alone.
void refreshDeskMonitors();

// The window timer's turn: reads the monitors again at the first turn and then at the first turn
// screenSizeCheckPeriod or more after the last such reading, on the system's tick. UI thread.
void refreshDeskMonitorsWhenDue();

struct DeskPoint {
  double x = 0, y = 0;
};

// (`x`, `y`) moved onto the desk: a point on a monitor stays, any other goes to the nearest point
// of the nearest monitor (between monitors of different heights, onto the one beside it rather
// than into the gap). Each monitor reaches at least 100 pixels right and down from its corner, so
// even a screen that reports no size leaves the pointer room. An empty desk leaves the point.
DeskPoint clampToDesk(const Desk& desk, double x, double y);
