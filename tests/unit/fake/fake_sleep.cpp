#include "fake/fake_sleep.h"

#include <chrono>
#include <memory>

#include "fake/fake_disk.h"
#include "win/sleep.h"
#include "win/system.h"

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

void tickFollowsPauses(std::function<void(int count, DWORD ms)> atPause) {
  // The hook is copied at every pause, so the count lives outside it.
  setFakeSleepHook([count = std::make_shared<int>(0), atPause = std::move(atPause)](DWORD ms) {
    fakeDiskSetTick(win::GetTickCount64() + ms);
    ++*count;
    if (atPause) atPause(*count, ms);
  });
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
