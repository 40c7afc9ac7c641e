#include "shell/power.h"

#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "shell/connection_check.h"
#include "win/sleep.h"

void onPowerBroadcast(WPARAM event) {
  if (event == pbtApmSuspend) {
    if (serviceCalls.closePhonesForSleep) serviceCalls.closePhonesForSleep();
    return;
  }
  if (event != pbtApmResumeAutomatic) return;
  logSleep(true);
  // Phones that listen learn at once that the PC is back, on whichever network it woke on.
  announceAtOnce();
  // Wi-Fi and DHCP take a moment after a resume (and there may be no network at all): the list is
  // read again and the check runs once that has settled. Without a task, the next network change
  // or the person's own check still runs one.
  startTask([] {
    win::Sleep(static_cast<DWORD>(networkSettleTime.count()));
    noteAddressChange();
    startConnectionCheck(CheckReason::networkChange);
  });
}
