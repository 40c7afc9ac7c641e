// Pauses, through the Windows layer so that the native tests record them instead of sleeping.
#pragma once

#include "win/types.h"

namespace win {

// Suspends the calling task for `ms` milliseconds.
void Sleep(DWORD ms);

}  // namespace win
