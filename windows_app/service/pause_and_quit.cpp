#include "service/pause_and_quit.h"

#include <chrono>
#include <mutex>

#include "core/clocks.h"
#include "core/state.h"
#include "core/task.h"
#include "service/connection.h"
#include "service/consent_gate.h"
#include "service/reading.h"
#include "shell/control_window.h"

namespace {

// Drops every phone for `why`; the network task finishes them. The caller holds clientsMu.
void closeEveryPhone(PhoneEnd why) {
  for (const auto& c : clients) {
    noteConnectionEnd(*c, why);
    closeConnection(*c);
  }
  clients.clear();
}

}  // namespace

void toggleServicePause() {
  {
    std::lock_guard lock(clientsMu);
    servicePaused = !servicePaused;
    if (servicePaused) closeEveryPhone(PhoneEnd::paused);
  }
  if (servicePaused) closeConsentLine();
  logServicePaused(servicePaused);
  refreshControlWindowUI();
}

void closePhonesForSleep() {
  {
    std::lock_guard lock(clientsMu);
    closeEveryPhone(PhoneEnd::sleep);
  }
  closeConsentLine();
  logSleep(false);
}

void dropPhonesForAnotherSession() {
  {
    std::lock_guard lock(clientsMu);
    closeEveryPhone(PhoneEnd::sessionAway);
  }
  closeConsentLine();
  refreshControlWindowUI();
}

void stopServiceForQuit() {
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
    closeEveryPhone(PhoneEnd::quit);
  }
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamActive = false;
  }
  // The network task finishes the closed phones: sockets closed, and a button a phone held down
  // (a drag) let go. The quit waits for that, up to quitWorkLimit, so that no button stays down
  // after the process has ended.
  pollUntil([] { return connectionsUnfinished == 0; }, quitWorkLimit, quitPhonesPollPeriod);
}
