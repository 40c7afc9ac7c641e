// What the looks at the session and at the window in front cost with the real Windows layer: the
// input desktop's name (every snapshot build), the integrity check of the window in front (every
// phone's command with a press, and every snapshot) asked afresh and answered from memory, and
// one opt-out of power throttling (each start and end of a burst of frames). Prints the median
// over the runs, in microseconds, and whether Windows took the opt-out.
//
//   wine session_cost.exe [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "context/window_identity.h"
#include "win/session.h"
#include "win/window.h"
#include "median_micros.h"

namespace {

// A window of another process in front: the shell's desktop window belongs to explorer.exe.
HWND anotherProcessWindow() {
  HWND shell = GetShellWindow();
  return shell ? shell : GetDesktopWindow();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 2000;
  volatile bool sink = false;
  const double desktop = medianMicros(runs, [&] { sink = win::inputDesktopIsDefault(); });
  std::printf("input desktop is ours (%s): %.1f us\n", win::inputDesktopIsDefault() ? "yes" : "no", desktop);

  const HWND other = anotherProcessWindow();
  const double fresh = medianMicros(runs, [&] {
    forgetWindowFacts();
    sink = windowOutranksUs(other);
  });
  const double kept = medianMicros(runs, [&] { sink = windowOutranksUs(other); });
  std::printf("window in front outranks us (%s): asked %.1f us, from memory %.1f us\n",
              windowOutranksUs(other) ? "yes" : "no", fresh, kept);

  PROCESS_POWER_THROTTLING_STATE optOut{PROCESS_POWER_THROTTLING_CURRENT_VERSION,
                                        PROCESS_POWER_THROTTLING_EXECUTION_SPEED |
                                            PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
                                        0};
  const BOOL taken = win::SetProcessInformation(win::GetCurrentProcess(), ProcessPowerThrottling, &optOut, sizeof optOut);
  const DWORD error = taken ? 0 : GetLastError();
  const double throttling = medianMicros(runs, [&] {
    sink = win::SetProcessInformation(win::GetCurrentProcess(), ProcessPowerThrottling, &optOut, sizeof optOut);
  });
  std::printf("power throttling opt-out (%s, error %lu): %.1f us\n", taken ? "taken" : "refused",
              static_cast<unsigned long>(error), throttling);
  return 0;
}
