// What a phone command pays to hand a Photoshop script over: one enqueue into the coalesced
// queue, against the recording fake (PowerShell is a scripted child that reads everything).
// The worker's 35 ms pause really sleeps here, as it does in the service, so enqueues meet a
// running worker as they do while a slider moves; "WakingParkedWorker" is the enqueue that finds
// the queue idle and wakes the parked worker task. The path through the real pipe and process under
// Wine is measured by bench/wine/ps_burst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake/fake_process.h"
#include "fake/fake_sleep.h"
#include "fake/fake_system.h"
#include "powershell/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "photoshop/script_queue.h"
#include "core/state.h"

namespace {

bool queueIdle() {
  std::lock_guard lock(psScriptLane.mu);
  return !psScriptLane.busy;
}

// A stand-in powershell.exe on PATH and real 35 ms pauses. The host of the run before ends first:
// the shared state waits for its exit waiter.
void scriptPowerShell() {
  resetFakeProcesses();
  initSharedState();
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
// this task dominates. Wall time includes the moments the woken worker runs on this task's core
// before the enqueue returns (the scheduler may let a woken task go first); the calling task's own
// CPU time ("cpu_median_us") is what the enqueue itself costs it.
double threadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void BM_EnqueueWakingParkedWorker(benchmark::State& state) {
  scriptPowerShell();
  enqueueCoalescedPhotoshopJSX(adjustment);  // the first script starts the worker
  std::vector<double> micros, cpuMicros;
  for (auto _ : state) {
    drain();
    const double cpu0 = threadCpuMicros();
    const auto t0 = std::chrono::steady_clock::now();
    enqueueCoalescedPhotoshopJSX(adjustment);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    cpuMicros.push_back(threadCpuMicros() - cpu0);
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  drain();
  std::sort(micros.begin(), micros.end());
  std::sort(cpuMicros.begin(), cpuMicros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  state.counters["cpu_median_us"] = cpuMicros[cpuMicros.size() / 2];
  state.counters["cpu_p90_us"] = cpuMicros[cpuMicros.size() * 9 / 10];
}
BENCHMARK(BM_EnqueueWakingParkedWorker)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor under the figure above: the same hand-over written plainly with nothing of the
// program (a stamp under one lock, a 600-byte script copied under another, a wake of one parked
// task that then pauses 35 ms before parking again), measured the same way. After such a pause
// this machine's caches are cold, and that costs the plain version what it costs the queue.
void BM_PlainHandOverOfAScript(benchmark::State& state) {
  static std::mutex& stampMu = *new std::mutex;  // never destroyed: the task uses them until exit
  static std::mutex& mu = *new std::mutex;
  static std::condition_variable& cv = *new std::condition_variable;
  static std::string& pending = *new std::string;
  static bool busy = false;
  static int64_t stamp = 0;
  static const bool started = [] {
    std::thread([] {
      std::unique_lock lock(mu);
      for (;;) {
        cv.wait(lock, [] { return busy && !pending.empty(); });
        std::string taken;
        taken.swap(pending);
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(35));
        lock.lock();
        if (pending.empty()) busy = false;
      }
    }).detach();
    return true;
  }();
  (void)started;
  const auto idle = [] {
    std::lock_guard lock(mu);
    return !busy;
  };
  std::vector<double> micros, cpuMicros;
  for (auto _ : state) {
    while (!idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double cpu0 = threadCpuMicros();
    const auto t0 = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(stampMu);
      stamp = unixMs();
      benchmark::DoNotOptimize(stamp);  // the store is the work measured; nothing reads it
    }
    {
      std::lock_guard lock(mu);
      pending = adjustment;
      busy = true;
    }
    cv.notify_one();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    cpuMicros.push_back(threadCpuMicros() - cpu0);
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  while (!idle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::sort(micros.begin(), micros.end());
  std::sort(cpuMicros.begin(), cpuMicros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p90_us"] = micros[micros.size() * 9 / 10];
  state.counters["cpu_median_us"] = cpuMicros[cpuMicros.size() / 2];
}
BENCHMARK(BM_PlainHandOverOfAScript)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
