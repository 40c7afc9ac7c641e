// One service per user session: a second start hands over to the running one and ends.
#pragma once

#include <chrono>

#include "core/clocks.h"

// Takes the session's instance mutex. When another instance holds it, brings that one's control
// window to the front (as its tray's open item does) and returns true: this process should then
// end with 0 before it adds an icon or opens a port. The running instance may still be starting,
// so its window is waited for, at most `windowWait` long (instanceWindowWait for a start). False when this is the only instance
// (or the mutex cannot be made: one service too many beats none).
bool handOverToRunningInstance(std::chrono::milliseconds windowWait = instanceWindowWait);
