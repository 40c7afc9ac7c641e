// What a phone command pays to hand a Photoshop script over: one enqueue into the coalesced
// queue, against the recording fake (PowerShell is a scripted child that reads everything).
// The worker's 35 ms pause really sleeps here, as it does in the service, so enqueues meet a
// running worker as they do while a slider moves; "StartingWorker" is the enqueue that finds
// the queue idle and starts the worker task. The path through the real pipe and process under
// Wine is measured by bench/wine/ps_burst.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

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
  fakeSleep.onSleep = [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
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

void BM_EnqueueStartingWorker(benchmark::State& state) {
  scriptPowerShell();
  for (auto _ : state) {
    state.PauseTiming();
    drain();
    state.ResumeTiming();
    enqueueCoalescedPhotoshopJSX(adjustment);
  }
  drain();
}
BENCHMARK(BM_EnqueueStartingWorker)->Iterations(200);

}  // namespace
