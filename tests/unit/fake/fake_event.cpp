#include "fake/fake_event.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "win/system.h"

namespace {

// Never destroyed: tasks of the program may still wait on its events while the test program exits.
std::mutex& mu = *new std::mutex;
std::condition_variable& changed = *new std::condition_variable;  // an event was set or the tick moved

struct Event {
  bool manualReset;
  bool set;
};
std::vector<Event>& events = *new std::vector<Event>;
std::vector<DWORD>& limits = *new std::vector<DWORD>;
std::vector<std::string>& misuses = *new std::vector<std::string>;
int waiting = 0;
int waitingEndlessly = 0;  // of those, waits without a limit

// Beyond any test's own deadline, so that the test reports the fault itself when it can.
constexpr auto endlessWait = std::chrono::seconds(60);

// Handles of this fake carry a tag, so that a stray handle is noticed instead of misread.
constexpr uintptr_t tag = uintptr_t{0x5E} << 40;
constexpr uintptr_t indexMask = (uintptr_t{1} << 24) - 1;

// The index of event `h`, or -1 when it is none of this fake's. mu held.
long indexOf(HANDLE h) {
  const auto v = reinterpret_cast<uintptr_t>(h);
  if ((v & ~indexMask) != tag || (v & indexMask) >= events.size()) return -1;
  return static_cast<long>(v & indexMask);
}

}  // namespace

int fakeEventWaitsNow(bool timedOnly) {
  std::lock_guard lock(mu);
  return timedOnly ? waiting - waitingEndlessly : waiting;
}

std::vector<DWORD> fakeEventWaitLimits(bool timedOnly) {
  std::lock_guard lock(mu);
  std::vector<DWORD> out = limits;
  if (timedOnly) std::erase(out, INFINITE);
  return out;
}

void clearFakeEventWaitLimits() {
  std::lock_guard lock(mu);
  limits.clear();
}

std::vector<std::string> fakeEventMisuses() {
  std::lock_guard lock(mu);
  return misuses;
}

bool fakeEventWait(HANDLE h, DWORD ms, DWORD& result) {
  std::unique_lock lock(mu);
  const long i = indexOf(h);
  if (i < 0) return false;
  // Lock order: this fake's mutex, then the tick's (fake_disk); the tick's setter lets go of its
  // own before it wakes the waits here.
  const uint64_t until = ms == INFINITE ? UINT64_MAX : win::GetTickCount64() + ms;
  limits.push_back(ms);
  ++waiting;
  if (ms == INFINITE) ++waitingEndlessly;
  const auto ended = [&] { return events[i].set || win::GetTickCount64() >= until; };
  const bool inTime = changed.wait_for(lock, endlessWait, ended);
  --waiting;
  if (ms == INFINITE) --waitingEndlessly;
  if (!inTime) {
    misuses.push_back("a wait on an event outlasted every deadline");
    std::fprintf(stderr, "fake event layer: a wait outlasted every deadline\n");
    result = WAIT_TIMEOUT;
  } else if (events[i].set) {
    if (!events[i].manualReset) events[i].set = false;
    result = WAIT_OBJECT_0;
  } else {
    result = WAIT_TIMEOUT;
  }
  return true;
}

void fakeTickMoved() {
  std::lock_guard lock(mu);
  changed.notify_all();
}

namespace win {

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  std::lock_guard lock(mu);
  if (name) {
    misuses.push_back("CreateEventW with a name (the fake has only unnamed events)");
    return nullptr;
  }
  events.push_back({manualReset != FALSE, initialState != FALSE});
  return reinterpret_cast<HANDLE>(tag | (events.size() - 1));
}

BOOL SetEvent(HANDLE event) {
  std::lock_guard lock(mu);
  const long i = indexOf(event);
  if (i < 0) {
    misuses.push_back("SetEvent on a handle that is no event");
    return FALSE;
  }
  events[i].set = true;
  changed.notify_all();
  return TRUE;
}

}  // namespace win
