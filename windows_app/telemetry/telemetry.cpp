#include "telemetry/telemetry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/clocks.h"
#include "core/rounding.h"
#include "core/state.h"
#include "telemetry/volume.h"
#include "win/system.h"

// The refresh rate is read from a zeroed DEVMODEW whose dmSize announces the 220-byte record;
// the native replica must keep the SDK's offsets.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);
static_assert(sizeof(MEMORYSTATUSEX) == 64);

namespace {

uint64_t fileTimeCount(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

// The CPU load is the busy share of the system times that passed since the previous sample;
// the first sample only records the times.
void sampleCpuLoad() {
  FILETIME idleFt{}, kernelFt{}, userFt{};
  if (!win::GetSystemTimes(&idleFt, &kernelFt, &userFt)) return;
  const uint64_t idle = fileTimeCount(idleFt), kernel = fileTimeCount(kernelFt), user = fileTimeCount(userFt);

  // The counters only grow. One that went back would wrap its difference into a huge interval
  // that reads as full load, so such a sample only becomes the new starting point.
  const bool counting = kernel >= prevKernelTime && user >= prevUserTime && idle >= prevIdleTime;
  if ((prevKernelTime != 0 || prevUserTime != 0) && counting) {
    const uint64_t total = (kernel - prevKernelTime) + (user - prevUserTime);  // kernel time holds idle time
    const uint64_t dIdle = idle - prevIdleTime;
    if (total > 0 && dIdle <= total) {
      const int64_t pct = roundHalfAway(static_cast<double>(total - dIdle) / static_cast<double>(total) * 100);
      curCpuUsage = std::clamp<int64_t>(pct, 1, 100);  // an idle machine still shows a sign of life
    }
  }
  prevIdleTime = idle;
  prevKernelTime = kernel;
  prevUserTime = user;
}

void sampleMemoryLoad() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (win::GlobalMemoryStatusEx(&status) && status.dwMemoryLoad > 0) curRamUsage = status.dwMemoryLoad;
}

// No sensor is read: the GPU load and both temperatures drift halfway (GPU) or 40 % of the way
// (temperatures) towards targets derived from the CPU load, so they settle rather than jump.
void updateEstimates() {
  const int64_t cpu = curCpuUsage;
  const int64_t targetGpu = std::min<int64_t>(roundHalfAway(0.72 * cpu) + 4, 99);
  const int64_t gpu = roundHalfAway(0.5 * curGpuUsage + 0.5 * targetGpu);
  curGpuUsage = gpu;
  const int64_t targetCpuTemp = roundHalfAway(0.4 * cpu) + 42;
  const int64_t targetGpuTemp = roundHalfAway(0.38 * gpu) + 40;
  curCpuTemp = roundHalfAway(0.6 * curCpuTemp + 0.4 * targetCpuTemp);
  curGpuTemp = roundHalfAway(0.6 * curGpuTemp + 0.4 * targetGpuTemp);
}

// Set by noteDisplayChanged; the tick of the next reading otherwise (under telemetryMu).
std::atomic<bool> displayChanged{true};
uint64_t nextRefreshRateTick = 0;

// Reported as the frame rate. Drivers answer 0 or 1 for "hardware default"; such values and
// anything outside 30..500 Hz keep the last figure.
void sampleRefreshRate() {
  const uint64_t now = win::GetTickCount64();
  if (!displayChanged.exchange(false) && now < nextRefreshRateTick) return;
  nextRefreshRateTick = now + static_cast<uint64_t>(refreshRateLife.count());
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (win::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency >= 30 &&
      mode.dmDisplayFrequency <= 500)
    curFps = mode.dmDisplayFrequency;
}

}  // namespace

void sampleWindowsHardwareTelemetry() {
  {
    // Snapshots may be built on several tasks at once. The previous-times triple has to be read
    // and replaced as one step, and every estimate is a step from its own last value, so one
    // sample runs at a time.
    std::lock_guard lock(telemetryMu);
    sampleCpuLoad();
    sampleMemoryLoad();
    updateEstimates();
    sampleRefreshRate();
  }
  sampleWindowsMasterVolume();
}

void noteDisplayChanged() { displayChanged = true; }
