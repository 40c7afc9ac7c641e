#include "diagnose/gather.h"

#include <chrono>

#include "context/window_identity.h"
#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/log.h"
#include "core/ports.h"
#include "core/state.h"
#include "core/task.h"
#include "core/utf8.h"
#include "win/module.h"
#include "win/net.h"

namespace {

PortFacts portFacts(int state, unsigned short port, DWORD (*ownerOf)(unsigned short, DWORD*)) {
  PortFacts p;
  p.bound = state == portBound;
  if (p.bound) return p;
  p.ownerError = ownerOf(port, &p.ownerPid);
  if (p.ownerError == NO_ERROR) p.ownerName = exeNameOfProcess(p.ownerPid);
  return p;
}

}  // namespace

CheckFacts gatherCheckFacts() {
  CheckFacts f;
  f.adaptersError = win::ReadAdapterAddresses(&f.adapters);
  f.shownAddress = shownLocalIP();
  f.tcp = portFacts(tcpListenerState, phonePort, win::GetTcpListenerOwnerPid);
  f.udp = portFacts(udpSocketState, discoveryPort, win::GetUdpEndpointOwnerPid);
  const Utf16String program = programFilePath();
  f.programPath = utf8FromUtf16(program.data(), program.size());
  win::ReadFirewallState(&f.firewall);
  f.networksHr = win::ReadConnectedNetworks(&f.networks);
  return f;
}

CheckResult runConnectionCheck(std::string_view why) {
  CheckResult result = checkConnection(gatherCheckFacts());
  for (const std::string& line : result.lines) logConnectionCheck(why, line);
  return result;
}

void waitForFirstPortAttempts(std::chrono::milliseconds limit) {
  pollUntil([] { return tcpListenerState != portNotYetTried && udpSocketState != portNotYetTried; }, limit,
            firstPortAttemptsPollPeriod);
}
