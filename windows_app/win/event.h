// Event objects: what lets a task that waits with a time limit (WaitForSingleObject, in
// win/pipe_process.h) be woken before the limit. The real layer forwards to kernel32; the native
// tests link the fake, whose timed waits end when the fake's GetTickCount64 has moved on by their
// limit, as a real wait's end follows the same tick.
#pragma once

#include "win/pipe_process.h"  // WaitForSingleObject and its results
#include "win/process.h"       // SECURITY_ATTRIBUTES
#include "win/types.h"

namespace win {

// A new unnamed event (`name` null); an auto-reset one (`manualReset` FALSE) lets exactly one wait
// through per SetEvent and is unsignalled again. Null on failure.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);

// Signals the event; zero on failure.
BOOL SetEvent(HANDLE event);

}  // namespace win
