#include "photoshop/script_queue.h"

#include <mutex>

#include "powershell/powershell_host.h"
#include "photoshop/ps_scripts.h"
#include "core/clocks.h"
#include "core/coalescing_lane.h"
#include "core/state.h"
#include "win/sleep.h"

namespace {

// The lane's delivery: one script wrapped for DoJavaScript and written to PowerShell, then the
// pause in which newer scripts replace the waiting one. The lane stays busy through the pause, so
// a script enqueued meanwhile waits for it instead of waking a second turn.
void sendScriptThenPause(const std::string& jsx) {
  writeToPersistentPowerShell(wrapPhotoshopJSX(jsx));  // a lost script is replaced by the next
  win::Sleep(static_cast<DWORD>(scriptPause.count()));
}

}  // namespace

void enqueueCoalescedPhotoshopJSX(const std::string& jsx) {
  if (jsx.empty()) return;
  {
    std::lock_guard lock(contextMu);
    lastPsUserActionMs = unixMs();
  }
  // When no task could be started the script stays waiting and the next enqueue tries again.
  offerToLane(psScriptLane, jsx, sendScriptThenPause);
}
