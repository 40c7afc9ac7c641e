#pragma once

// Refreshes curCpuUsage, curRamUsage, curGpuUsage, curCpuTemp, curGpuTemp, curFps and, through
// the master volume reader, curVolume and curMuted.
void sampleWindowsHardwareTelemetry();
