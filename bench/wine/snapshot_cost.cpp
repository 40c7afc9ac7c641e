// What the broadcaster pays twice a second: building and encoding one snapshot with the real
// Windows layer, here with 20 top-level windows open. Prints the median, mean and 90th
// percentile over the runs.
//
//   wine snapshot_cost.exe [RUNS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/running_apps.h"
#include "context/context.h"
#include "service/snapshots.h"
#include "telemetry/telemetry.h"
#include "median_micros.h"

namespace {

// Shows count windows that share one class and DefWindowProcW. They are never destroyed and belong
// to the calling thread, so they stay open through the timing loops that wmain runs afterwards.
void openWindows(int count) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SnapshotCostWindow";
  RegisterClassExW(&wc);
  const wchar_t* titles[] = {L"Report %d.docx - Notes App", L"Budget %d - Google Chrome", L"Track %d - Spotify",
                             L"Sketch %d.psd @ 50%% (RGB/8)", L"Folder %d - File Explorer"};
  for (int i = 0; i < count; ++i) {
    wchar_t title[128];
    // The index picks the pattern and also fills in its number: i = 7 gives 7 % 5 = 2, so "Track 7
    // - Spotify". With 20 windows each pattern comes up four times, yet no two titles are equal.
    swprintf(title, 128, titles[i % 5], i);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 10 * i, 10 * i, 300, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  // PeekMessageW returns at once when the queue is empty, so this handles what creating and
  // showing the windows posted and then ends, where GetMessageW would wait.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? _wtoi(argv[1]) : 400;
  openWindows(20);

  std::string line;
  buildSnapshotLine(line);  // warm-up: first COM and display queries
  std::vector<double> micros;
  micros.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    buildSnapshotLine(line);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // The median and the 90th percentile are read by position, so the times must be in order first:
  // with 400 runs they are elements 200 and 360.
  std::sort(micros.begin(), micros.end());
  double sum = 0;
  for (double m : micros) sum += m;
  std::printf("snapshot build+encode, 20 windows, %d runs: median %.0f us, mean %.0f us, p90 %.0f us, %zu bytes\n",
              runs, micros[micros.size() / 2], sum / runs, micros[micros.size() * 9 / 10], line.size());
  // These parts are timed in runs of their own after the loop above, so their medians need not add
  // up to the total.
  std::printf("  of which (medians): telemetry and volume %.0f us, foreground context %.0f us, app list %.0f us\n",
              medianMicros(runs, sampleWindowsHardwareTelemetry), medianMicros(runs, [] { return detectWindowsContext(); }),
              medianMicros(runs, [] { return getDynamicWindowsAppList(); }));
  return 0;
}
