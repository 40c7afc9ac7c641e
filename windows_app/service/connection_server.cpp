#include "service/connection_server.h"

#include "core/state.h"
#include "core/task.h"
#include "screen/stream.h"
#include "service/admission.h"
#include "service/consent_gate.h"
#include "service/discovery.h"
#include "service/pause_and_quit.h"
#include "service/port_retry.h"
#include "service/send_queue.h"
#include "service/snapshots.h"
#include "shell/session_watch.h"
#include "win/cursor.h"

void connectServiceCalls() {
  serviceCalls.toggleServicePause = toggleServicePause;
  serviceCalls.broadcastLine = broadcastLine;
  serviceCalls.phoneHasRoom = phoneHasRoom;
  serviceCalls.consentQuestion = currentConsentQuestion;
  serviceCalls.answerConsent = answerConsent;
  serviceCalls.closePhonesForSleep = closePhonesForSleep;
  serviceCalls.letGoOfPorts = [] {
    dropPhonesForAnotherSession();
    letGoOfPorts();
  };
  serviceCalls.takePortsBack = takePortsBack;
  serviceCalls.inputHeldForHigherWindow = tellInputHeldForHigherWindow;
}

bool startServers() {
  if (!startTask(runNetworkTask)) return false;
  // Without these a phone still connects by address and gets its commands run.
  startTask([] { runSnapshotTask(/*periodic=*/true); });
  startTask(runDiscoveryResponder);
  startTask(runScreenStreamLoop);
  return true;
}

void runNetworkTask() {
  win::joinDisplay();  // a phone that goes lets go of the mouse button it held (a drag)
  // Never destroyed: the network task and the accept task use it for the life of the process.
  auto& network = *new asio::io_context(1);
  // Keeps run() waiting when there is nothing to do (no phone) instead of returning.
  const auto keepRunning = asio::make_work_guard(network);
  // Without the accept task no phone gets in, but the process stays up for its tray.
  startTask([&network] { runAcceptTask(network); });
  network.run();
}

void acceptConnections(asio::ip::tcp::acceptor& acceptor) {
  auto& io = static_cast<asio::io_context&>(acceptor.get_executor().context());
  auto& network = *new asio::io_context(1);  // never destroyed, as in the service
  startTask([&network] {
    win::joinDisplay();
    const auto keepRunning = asio::make_work_guard(network);
    network.run();
  });
  startTask([] { runSnapshotTask(/*periodic=*/false); });
  startAccept(acceptor, network);
  io.run();
}
