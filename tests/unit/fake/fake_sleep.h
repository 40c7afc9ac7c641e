// The fake's pauses: recorded, never slept, so tests see exact pause lengths and run fast.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "win/types.h"

struct FakeSleep {
  std::mutex mu;
  std::vector<DWORD> sleeps;  // every pause asked for, in order
  // Called (outside mu) after each recorded pause; a fake that keeps one ordered event log or a
  // fake clock hooks in here, through setFakeSleepHook.
  std::function<void(DWORD)> onSleep;
};
extern FakeSleep fakeSleep;

// Forgets the recorded pauses and the hook.
void resetFakeSleep();

// Sets the hook under the fake's lock: a task of the program may be pausing at that moment.
void setFakeSleepHook(std::function<void(DWORD)> hook);
