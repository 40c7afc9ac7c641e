// What the stream costs while a phone has it on and nobody can see the screen, natively on the
// fake with its pauses really slept, over 3 s of wall time each:
//  - "retry every 8 ms": the loop as it was, a capture attempt after every 8 ms pause however
//    often it failed (the secure desktop up, the session locked without a notice);
//  - "backing off": today's loop with a screen that cannot be read and no notice (the secure
//    desktop): the pause doubles from 8 ms up to 1 s;
//  - "locked, notified": today's loop once the lock notice came: it sleeps until the unlock.
// Counters: capture attempts and CPU milliseconds of the process per second of wall time. A
// failed attempt on the fake costs about what it costs on Windows up to the failing BitBlt (the
// screen's DC, a memory DC and a full-screen bitmap made and given back).
//
//   build/bench/bench/locked_stream_bench
#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/state.h"
#include "fake/fake_gdi.h"
#include "fake/fake_session.h"
#include "fake/fake_sleep.h"
#include "screen/stream.h"
#include "service/connection.h"
#include "service/connection_server.h"
#include "shell/session_watch.h"
#include "win/sleep.h"

namespace {

struct Stop {};

double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

enum Variant { retryEvery8ms, backingOff, lockedNotified };

void BM_StreamWhileTheScreenCannotBeSeen(benchmark::State& state) {
  const auto variant = static_cast<Variant>(state.range(0));
  initSharedState();
  resetFakeGdi();
  resetFakeSleep();
  connectServiceCalls();
  asio::io_context io;
  auto phone = std::make_shared<Connection>(asio::ip::tcp::socket(io));
  phone->greeted = true;
  {
    std::lock_guard lock(clientsMu);
    clients.insert(phone);
  }
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamActive = true;
  }
  fakeSession.secureDesktop = true;  // BitBlt from the screen fails
  if (variant == lockedNotified) onSessionChange(WTS_SESSION_LOCK);
  std::atomic<bool> stop{false};
  setFakeSleepHook([&](DWORD ms) {
    if (stop) throw Stop{};
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  for (auto _ : state) {
    const double cpu0 = processCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    std::thread loop([variant] {
      try {
        if (variant == retryEvery8ms) {
          for (;;) {
            win::Sleep(8);
            screenStreamTurn();
          }
        }
        runScreenStreamLoop();
      } catch (const Stop&) {
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processCpuMs() - cpu0;
    const int attempts = fakeGdi.calls["GetDC"];
    stop = true;
    sessionLocked = false;  // a sleeping loop wakes to its next pause, which ends it
    wakeScreenStream();
    loop.join();
    state.counters["captures_per_s"] = attempts / seconds;
    state.counters["cpu_ms_per_s"] = cpu / seconds;
  }
  setFakeSleepHook(nullptr);
  {
    std::lock_guard lock(clientsMu);
    clients.clear();
  }
  state.SetLabel(variant == retryEvery8ms ? "retry every 8 ms" : variant == backingOff ? "backing off" : "locked, notified");
}
BENCHMARK(BM_StreamWhileTheScreenCannotBeSeen)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
