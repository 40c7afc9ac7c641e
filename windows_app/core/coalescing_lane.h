// A lane: one task that hands on the newest text given to it. A text given while the task is busy
// replaces the one waiting, so a caller never waits for the work, and a consumer that stalls
// (a PowerShell host stuck on a dialog) holds up only the lane's own task.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

struct CoalescingLane {
  std::mutex mu;
  std::condition_variable wake;
  std::string pending;   // the newest text not yet handed on; empty: nothing waiting
  bool busy = false;     // from a wake until the task finds nothing waiting
  bool started = false;  // the task exists (it lives as long as the process)
};

// Gives `text` (not empty) to the lane, starting its task on first use; the task calls `deliver`
// with each text it takes. False when no task could start: the text then waits for the next offer.
bool offerToLane(CoalescingLane& lane, std::string text, void (*deliver)(const std::string&));
