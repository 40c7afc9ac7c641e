#include "photoshop/script_queue.h"

#include <mutex>

#include "powershell/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "core/clocks.h"
#include "core/state.h"
#include "core/task.h"
#include "win/sleep.h"

namespace {

// The caller holds psCoalesceMu. False when no task could be started.
bool startWorkerLocked() {
  if (!psWorkerStarted) psWorkerStarted = startTask(drainCoalescedPhotoshopJSX);
  return psWorkerStarted;
}

}  // namespace

void enqueueCoalescedPhotoshopJSX(const std::string& jsx) {
  if (jsx.empty()) return;
  {
    std::lock_guard lock(contextMu);
    lastPsUserActionMs = unixMs();
  }
  {
    std::lock_guard lock(psCoalesceMu);
    psPendingJSX = jsx;
    if (psWorkerRunning) return;  // the busy worker takes it after its pause
    // No task could be started: the script stays waiting and the next enqueue tries again.
    if (!startWorkerLocked()) return;
    psWorkerRunning = true;
  }
  psScriptWaiting.notify_one();
}

void drainCoalescedPhotoshopJSX() {
  std::unique_lock lock(psCoalesceMu);
  for (;;) {
    psScriptWaiting.wait(lock, [] { return psWorkerRunning && !psPendingJSX.empty(); });
    std::string jsx;
    jsx.swap(psPendingJSX);
    lock.unlock();
    writeToPersistentPowerShell(wrapPhotoshopJSX(jsx));  // a lost script is replaced by the next
    win::Sleep(static_cast<DWORD>(scriptPause.count()));
    lock.lock();
    // Clearing the flag under the same lock as the check means a script enqueued at any moment
    // is either taken by the next turn or wakes the parked worker.
    if (psPendingJSX.empty()) psWorkerRunning = false;
  }
}
