#include "shell/connection_check.h"

#include <memory>

#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/state.h"
#include "core/task.h"
#include "diagnose/gather.h"
#include "shell/tray.h"
#include "win/netcheck.h"
#include "win/sleep.h"

namespace {

// A check's result on its way to the UI thread, numbered in the order the checks started.
struct PostedCheck {
  uint64_t serial;
  CheckResult result;
};

const char* reasonName(CheckReason why) {
  switch (why) {
    case CheckReason::start: return "start";
    case CheckReason::networkChange: return "network change";
    case CheckReason::user: return "user";
  }
  return "?";
}

void checkAndPost(CheckReason why, uint64_t serial) {
  if (why == CheckReason::start) waitForFirstPortAttempts(firstPortAttemptsWait);
  auto posted = std::make_unique<PostedCheck>(PostedCheck{serial, runConnectionCheck(reasonName(why))});
  HWND window = hwndMain.load();
  if (window && win::PostMessageW(window, WM_CONNECTION_CHECKED, static_cast<WPARAM>(why),
                                  reinterpret_cast<LPARAM>(posted.get())))
    posted.release();  // the window owns it now
}

}  // namespace

bool startConnectionCheck(CheckReason why) {
  const uint64_t serial = ++connectionChecksStarted;
  return startTask([why, serial] { checkAndPost(why, serial); });
}

bool startNetworkWatch() {
  return startTask([] {
    while (win::WaitForAddressChange()) {
      noteAddressChange();  // the beacon and the address shown follow at once
      // A change rarely comes alone (an address goes, another comes): check once they settle.
      win::Sleep(static_cast<DWORD>(networkSettleTime.count()));
      noteAddressChange();
      checkAndPost(CheckReason::networkChange, ++connectionChecksStarted);
    }
  });
}

CheckDelivery takeCheckResult(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<PostedCheck> posted(reinterpret_cast<PostedCheck*>(lParam));
  const bool newest = posted->serial > newestCheckShown;
  if (newest) newestCheckShown = posted->serial;
  return {static_cast<CheckReason>(wParam), std::move(posted->result), newest};
}

void showBalloonForCheckAtStart(const CheckDelivery& delivered) {
  if (delivered.why != CheckReason::start) return;
  if (const auto fault = firstFailure(delivered.result)) showTrayBalloon(checkBalloonTitle, *fault);
}
