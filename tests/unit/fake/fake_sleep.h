// The fake's pauses and wall clock: pauses are recorded, never slept, so tests see exact pause
// lengths and run fast; the clock is the machine's until a test holds it still at a time of its
// choosing, and from then on moves only by the pauses the program takes (and advanceFakeClock).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "win/types.h"

struct FakeSleep {
  std::mutex mu;
  std::vector<DWORD> sleeps;  // every pause asked for, in order
  // Called (outside mu) after each recorded pause; a fake that keeps one ordered event log or a
  // test that acts at a pause hooks in here, through setFakeSleepHook.
  std::function<void(DWORD)> onSleep;
  std::optional<int64_t> heldClockMs;  // the held wall clock in Unix ms; none: the machine's
};
extern FakeSleep& fakeSleep;

// Forgets the recorded pauses and the hook, and lets the clock run with the machine's again.
void resetFakeSleep();

// Sets the hook under the fake's lock: a task of the program may be pausing at that moment.
void setFakeSleepHook(std::function<void(DWORD)> hook);

// Holds the wall clock still at `unixMs`; every pause of the program then moves it on by its
// length.
void holdFakeClock(int64_t unixMs);
// Moves the held clock on by `ms`, as if that much time passed without a pause of the program.
void advanceFakeClock(int64_t ms);

// From now on every pause of the program also moves the fake's tick (fakeDiskSetTick) on by its
// length, as a real pause does, and then calls `atPause` with the number of pauses so far and
// their length: a wait that polls with a limit on the tick then ends on the fake exactly where
// it would on a PC. Sets the hook; resetFakeSleep ends it.
void tickFollowsPauses(std::function<void(int count, DWORD ms)> atPause = {});

// Records a pause of `ms` and moves the held clock on, exactly as win::Sleep does; for the fake's
// other calls that wait with a time limit and find their object still unsignalled.
void fakePause(DWORD ms);
