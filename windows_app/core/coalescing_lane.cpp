#include "core/coalescing_lane.h"

#include "core/task.h"

namespace {

void runLane(CoalescingLane& lane, void (*deliver)(const std::string&)) {
  std::unique_lock lock(lane.mu);
  for (;;) {
    lane.wake.wait(lock, [&] { return lane.busy && !lane.pending.empty(); });
    std::string text;
    text.swap(lane.pending);
    lock.unlock();
    deliver(text);
    lock.lock();
    // Cleared under the same lock as the check, so a text offered at any moment is either taken by
    // the next turn or wakes the parked task.
    if (lane.pending.empty()) lane.busy = false;
  }
}

}  // namespace

bool offerToLane(CoalescingLane& lane, std::string text, void (*deliver)(const std::string&)) {
  {
    std::lock_guard lock(lane.mu);
    lane.pending = std::move(text);
    if (lane.busy) return true;  // the busy task takes it next
    if (!lane.started) lane.started = startTask([&lane, deliver] { runLane(lane, deliver); });
    if (!lane.started) return false;
    lane.busy = true;
  }
  lane.wake.notify_one();
  return true;
}
