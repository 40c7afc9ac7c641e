// What a phone command pays to hand a Photoshop script over: one enqueue into the coalesced
// queue, against the recording fake (PowerShell is a scripted child that reads everything).
// The worker's 35 ms pause really sleeps here, as it does in the service, so enqueues meet a
// running worker as they do while a slider moves; "WakingParkedWorker" is the enqueue that finds
// the queue idle and wakes the parked worker task. The path through the real pipe and process under
// Wine is measured by bench/wine/ps_burst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_process.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "photoshop/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "photoshop/script_queue.h"
#include "service/state.h"

namespace {

bool queueIdle() {
  std::lock_guard lock(psCoalesceMu);
  return !psWorkerRunning;
}

// A stand-in powershell.exe on PATH and real 35 ms pauses.
void scriptPowerShell() {
  resetSharedStateForTest();
  resetFakeProcesses();
  resetFakeSystem();
  resetFakeSleep();
  const auto dir = std::filesystem::temp_directory_path() / "bl-ps-bench";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "powershell.exe") << "stand-in";
  fakeSystem.environment["PATH"] = dir.string() + "/";
  setFakeSleepHook([](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

void drain() {
  while (!queueIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const std::string adjustment = buildPhotoshopAdjustmentJSX("levels|12|240|1.25");

void BM_EnqueueWhileWorkerRuns(benchmark::State& state) {
  scriptPowerShell();
  for (auto _ : state) enqueueCoalescedPhotoshopJSX(adjustment);
  drain();
}
BENCHMARK(BM_EnqueueWhileWorkerRuns);

// Each enqueue is timed alone (the wait for the queue to go idle between them is not counted);
// the median and the 90th percentile are reported beside the mean, which a rare descheduling of
// this task dominates.
void BM_EnqueueWakingParkedWorker(benchmark::State& state) {
  scriptPowerShell();
  startPhotoshopScriptWorker();
  std::vector<double> micros;
  for (auto _ : state) {
    drain();
    const auto t0 = std::chrono::steady_clock::now();
    enqueueCoalescedPhotoshopJSX(adjustment);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  drain();
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
}
BENCHMARK(BM_EnqueueWakingParkedWorker)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
