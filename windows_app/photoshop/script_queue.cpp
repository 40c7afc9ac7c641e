#include "photoshop/script_queue.h"

#include <mutex>
#include <thread>

#include "photoshop/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "service/state.h"
#include "win/sleep.h"

void enqueueCoalescedPhotoshopJSX(const std::string& jsx) {
  if (jsx.empty()) return;
  {
    std::lock_guard lock(contextMu);
    lastPsUserActionMs = unixMs();
  }
  {
    std::lock_guard lock(psCoalesceMu);
    psPendingJSX = jsx;
    if (psWorkerRunning) return;  // the running worker takes it
    psWorkerRunning = true;
  }
  try {
    std::thread(drainCoalescedPhotoshopJSX).detach();
  } catch (...) {
    // No task could be started: the script stays waiting and the next enqueue tries again.
    std::lock_guard lock(psCoalesceMu);
    psWorkerRunning = false;
  }
}

void drainCoalescedPhotoshopJSX() {
  for (;;) {
    std::string jsx;
    {
      // Taking the last script and clearing the flag happen under one lock, so a script
      // enqueued at any moment is either taken here or starts a new worker.
      std::lock_guard lock(psCoalesceMu);
      jsx.swap(psPendingJSX);
      if (jsx.empty()) {
        psWorkerRunning = false;
        return;
      }
    }
    writeToPersistentPowerShell(wrapPhotoshopJSX(jsx));  // a lost script is replaced by the next
    win::Sleep(35);
  }
}
