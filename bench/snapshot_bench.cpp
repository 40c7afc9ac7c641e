// Building and encoding one snapshot against the recording fake, with 20 top-level windows on the
// scripted desktop: the logic's share of what the broadcaster pays twice a second (the Windows
// calls themselves are measured under Wine by bench/wine/snapshot_cost).
#include <benchmark/benchmark.h>

#include <string>

#include "core/state.h"
#include "fake/fake_window.h"
#include "service/snapshots.h"

namespace {

void scriptDesktop() {
  initSharedState();
  resetFakeWindows();
  const char* titles[] = {"Report %d.docx - Notes App", "Budget %d - Google Chrome", "Track %d - Spotify",
                          "Sketch %d.psd @ 50%% (RGB/8)", "Folder %d - File Explorer"};
  const char* exes[] = {"C:\\Program Files\\Notes\\notes.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                        "C:\\Users\\me\\AppData\\Roaming\\Spotify\\Spotify.exe",
                        "C:\\Program Files\\Adobe\\Adobe Photoshop 2026\\Photoshop.exe", "C:\\Windows\\explorer.exe"};
  const char* classes[] = {"NotesWindow", "Chrome_WidgetWin_1", "Chrome_WidgetWin_0", "Photoshop", "CabinetWClass"};
  for (int i = 0; i < 20; ++i) {
    char title[128];
    std::snprintf(title, sizeof title, titles[i % 5], i);
    addFakeWindow(title, classes[i % 5], exes[i % 5]);
  }
  fakeWindows.foreground = fakeWindows.windows[1].hwnd;
}

void BM_SnapshotBuildAndEncode_Fake20Windows(benchmark::State& state) {
  scriptDesktop();
  std::string line;
  for (auto _ : state) {
    buildSnapshotLine(line);
    benchmark::DoNotOptimize(line.data());
  }
  state.counters["bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_SnapshotBuildAndEncode_Fake20Windows);

}  // namespace
