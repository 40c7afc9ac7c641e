// The coalesced Photoshop script queue: at most one script waits, a newer one replaces it, and
// one task sends the waiting script through the persistent PowerShell, then pauses 35 ms. A
// burst of commands therefore costs one script per about 35 ms, and the newest always arrives.
// The queue is a coalescing lane (psScriptLane, core/coalescing_lane.h) whose delivery is the
// write and the pause: its task is started by the first script and then lives for the whole
// process, parked between bursts, so no later command pays for starting a task. (It is not
// started ahead: under Wine every task costs about a megabyte, and most PCs never see a Photoshop
// command.)
#pragma once

#include <string>

// Stamps lastPsUserActionMs, makes `jsx` the waiting script (dropping one not yet taken) and
// wakes the lane's task when it is parked (starting it with the first script). Never waits for
// PowerShell. Empty scripts are ignored.
void enqueueCoalescedPhotoshopJSX(const std::string& jsx);
