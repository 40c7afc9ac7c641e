#pragma once

// Refreshes the machine figures of the snapshot: measures curCpuUsage (average load since the
// previous sample, 1 to 100), curRamUsage and curFps (the primary display's refresh rate), moves
// the estimates curGpuUsage, curCpuTemp and curGpuTemp towards values derived from the CPU load,
// and ends by reading the master volume (sampleWindowsMasterVolume). A failed or implausible
// reading leaves its figure as it was. Safe to call from several tasks at once.
void sampleWindowsHardwareTelemetry();
