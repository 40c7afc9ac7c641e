#pragma once

#include <cstdint>

// Refreshes the machine figures of the snapshot: measures curCpuUsage (average load since the
// previous sample, 1 to 100), curRamUsage and curFps (the primary display's refresh rate), moves
// the estimates curGpuUsage, curCpuTemp and curGpuTemp towards values derived from the CPU load,
// and ends by reading the master volume (sampleWindowsMasterVolume). A failed or implausible
// reading leaves its figure as it was. Safe to call from several tasks at once.
void sampleWindowsHardwareTelemetry();

// The display's mode changed (WM_DISPLAYCHANGE): the next sample reads the refresh rate again.
// Otherwise it is read at most once every refreshRateLife (core/clocks.h), which also covers a
// change whose message was missed: reading it takes the display lock and the registry for a
// figure that changes with the display mode only.
void noteDisplayChanged();
