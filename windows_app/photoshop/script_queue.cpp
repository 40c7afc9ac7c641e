#include "photoshop/script_queue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "photoshop/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "service/state.h"
#include "win/sleep.h"

namespace {

// Both guarded by psCoalesceMu. psWorkerRunning stays true from a wake until the worker finds
// nothing waiting after a pause; only then is it parked and waiting for this signal.
std::condition_variable& scriptWaiting = *new std::condition_variable;
bool workerStarted = false;

// The caller holds psCoalesceMu. False when no task could be started.
bool startWorkerLocked() {
  if (workerStarted) return true;
  try {
    std::thread(drainCoalescedPhotoshopJSX).detach();
  } catch (...) {
    return false;
  }
  workerStarted = true;
  return true;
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
  scriptWaiting.notify_one();
}

void drainCoalescedPhotoshopJSX() {
  std::unique_lock lock(psCoalesceMu);
  for (;;) {
    scriptWaiting.wait(lock, [] { return psWorkerRunning && !psPendingJSX.empty(); });
    std::string jsx;
    jsx.swap(psPendingJSX);
    lock.unlock();
    writeToPersistentPowerShell(wrapPhotoshopJSX(jsx));  // a lost script is replaced by the next
    win::Sleep(35);
    lock.lock();
    // Clearing the flag under the same lock as the check means a script enqueued at any moment
    // is either taken by the next turn or wakes the parked worker.
    if (psPendingJSX.empty()) psWorkerRunning = false;
  }
}
