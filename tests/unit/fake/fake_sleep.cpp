#include "fake/fake_sleep.h"

#include <chrono>

#include "win/sleep.h"

FakeSleep& fakeSleep = *new FakeSleep;  // never destroyed: tasks may call in as the process exits

void resetFakeSleep() {
  std::lock_guard lock(fakeSleep.mu);
  fakeSleep.sleeps.clear();
  fakeSleep.onSleep = nullptr;
  fakeSleep.heldClockMs.reset();
}

void setFakeSleepHook(std::function<void(DWORD)> hook) {
  std::lock_guard lock(fakeSleep.mu);
  fakeSleep.onSleep = std::move(hook);
}

void holdFakeClock(int64_t unixMs) {
  std::lock_guard lock(fakeSleep.mu);
  fakeSleep.heldClockMs = unixMs;
}

void advanceFakeClock(int64_t ms) {
  std::lock_guard lock(fakeSleep.mu);
  if (fakeSleep.heldClockMs) *fakeSleep.heldClockMs += ms;
}

void fakePause(DWORD ms) {
  std::function<void(DWORD)> hook;
  {
    std::lock_guard lock(fakeSleep.mu);
    fakeSleep.sleeps.push_back(ms);
    if (fakeSleep.heldClockMs) *fakeSleep.heldClockMs += ms;
    hook = fakeSleep.onSleep;
  }
  if (hook) hook(ms);
}

namespace win {

void Sleep(DWORD ms) { fakePause(ms); }

void GetSystemTimeAsFileTime(FILETIME* time) {
  std::optional<int64_t> held;
  {
    std::lock_guard lock(fakeSleep.mu);
    held = fakeSleep.heldClockMs;
  }
  using namespace std::chrono;
  const int64_t ms = held ? *held : duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const uint64_t since1601 = static_cast<uint64_t>(ms) * 10000 + 116444736000000000;
  time->dwLowDateTime = static_cast<DWORD>(since1601);
  time->dwHighDateTime = static_cast<DWORD>(since1601 >> 32);
}

}  // namespace win
