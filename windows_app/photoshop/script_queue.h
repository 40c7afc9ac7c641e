// The coalesced Photoshop script queue: at most one script waits, a newer one replaces it, and
// one worker task sends the waiting script through the persistent PowerShell, then pauses
// 35 ms. A burst of commands therefore costs one script per about 35 ms, and the newest always
// arrives.
#pragma once

#include <string>

// Stamps lastPsUserActionMs, makes `jsx` the waiting script (dropping one not yet taken) and
// starts the worker when none runs. Never waits for PowerShell. Empty scripts are ignored.
void enqueueCoalescedPhotoshopJSX(const std::string& jsx);

// The worker: takes the waiting script, wraps it for DoJavaScript, writes it to PowerShell,
// sleeps 35 ms, and ends when it finds nothing waiting. Started only by the enqueue.
void drainCoalescedPhotoshopJSX();
