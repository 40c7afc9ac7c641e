#include "fake/fake_sleep.h"

#include "win/sleep.h"

FakeSleep fakeSleep;

void resetFakeSleep() {
  std::lock_guard lock(fakeSleep.mu);
  fakeSleep.sleeps.clear();
  fakeSleep.onSleep = nullptr;
}

void setFakeSleepHook(std::function<void(DWORD)> hook) {
  std::lock_guard lock(fakeSleep.mu);
  fakeSleep.onSleep = std::move(hook);
}

namespace win {

void Sleep(DWORD ms) {
  std::function<void(DWORD)> hook;
  {
    std::lock_guard lock(fakeSleep.mu);
    fakeSleep.sleeps.push_back(ms);
    hook = fakeSleep.onSleep;
  }
  if (hook) hook(ms);
}

}  // namespace win
