// Pauses and the wall clock, through the Windows layer so that the native tests record pauses
// instead of sleeping and can hold the clock still.
#pragma once

#include "win/types.h"

namespace win {

// Suspends the calling task for `ms` milliseconds.
void Sleep(DWORD ms);

// The current UTC time in 100-ns units since 1 January 1601.
void GetSystemTimeAsFileTime(FILETIME* time);

}  // namespace win
