// The coalesced Photoshop script queue: at most one script waits, a newer one replaces it, and
// one worker task sends the waiting script through the persistent PowerShell, then pauses
// 35 ms. A burst of commands therefore costs one script per about 35 ms, and the newest always
// arrives. The worker task lives for the whole process and is parked between bursts, so a
// command never pays for starting a task.
#pragma once

#include <string>

// Starts the parked worker task ahead of the first script, so the first Photoshop command after
// start-up costs what every other one does. Later calls do nothing.
void startPhotoshopScriptWorker();

// Stamps lastPsUserActionMs, makes `jsx` the waiting script (dropping one not yet taken) and
// wakes the worker when it is parked (starting it if nobody has). Never waits for PowerShell.
// Empty scripts are ignored.
void enqueueCoalescedPhotoshopJSX(const std::string& jsx);

// The worker: parked until a script waits, then takes it, wraps it for DoJavaScript, writes it to
// PowerShell and sleeps 35 ms, until it finds nothing waiting. Never returns.
void drainCoalescedPhotoshopJSX();
