// Events of the fake Windows layer (win/event.h). A wait on one ends when the event is set (an
// auto-reset event is then unset again) or, for a timed wait, when the fake's tick count
// (fakeDiskSetTick) has moved on by the wait's limit since the wait began, as a real wait's limit
// runs on the same tick: tests move the tick instead of waiting. A wait that neither ends within a
// minute of real time gives up with WAIT_TIMEOUT and is noted as a misuse, so that a broken
// program fails its test instead of hanging it. Events live for the whole test program, as the
// program's own do for the life of its process. Calls may come from several tasks at once.
#pragma once

#include <string>
#include <vector>

#include "win/event.h"

// Tasks waiting on an event of this fake at this moment; with `timedOnly`, only the waits with a
// limit (the snapshot task waits for a new phone without one).
int fakeEventWaitsNow(bool timedOnly = false);
// The limit of every wait on an event begun since the last clear, in order (INFINITE included
// unless `timedOnly`).
std::vector<DWORD> fakeEventWaitLimits(bool timedOnly = false);
void clearFakeEventWaitLimits();
// Rule breaks noticed ("SetEvent on a handle that is no event", a wait given up).
std::vector<std::string> fakeEventMisuses();

// For the fake's other files. WaitForSingleObject asks this first: true when `h` is an event of
// this fake, with the wait's result in `result` once it has ended.
bool fakeEventWait(HANDLE h, DWORD ms, DWORD& result);
// The fake's tick count changed: waits re-read it.
void fakeTickMoved();
