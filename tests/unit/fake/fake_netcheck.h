// What the fake Windows layer answers about the network, the firewall and other instances: every
// answer is scripted, failures included (a COM call Wine lacks fails with E_NOTIMPL). Tests set it
// while no check runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win/netcheck.h"

struct FakeNetCheck {
  // Who holds a port (GetTcpListenerOwnerPid, GetUdpEndpointOwnerPid): port -> pid; a port not
  // listed is held by nobody. With an error set the query fails with it.
  std::map<unsigned short, DWORD> tcpOwners, udpOwners;
  DWORD ownerQueryError = NO_ERROR;

  win::FirewallState firewall;  // ReadFirewallState hands this back
  // Writing rules (AddFirewallRule, RemoveFirewallRule) takes an administrator, as Windows' policy
  // does; the rules added land in `firewall.rules`. Each call takes the front of its scripted
  // results (none left: it works) and is logged as "add NAME" or "remove NAME".
  bool elevated = false;
  std::deque<HRESULT> addResults, removeResults;
  std::vector<std::string> firewallWrites;
  HRESULT networksHr = S_OK;
  std::vector<win::NetworkConnection> networks;
  DWORD adaptersError = NO_ERROR;
  std::vector<win::AdapterAddresses> adapters;

  // Named mutexes that exist (CreateMutexW), and AllowSetForegroundWindow's pids.
  std::set<std::u16string> mutexes;
  std::vector<DWORD> foregroundAllowed;

  // WaitForAddressChange returns once per change announced (fakeAnnounceAddressChange) and FALSE
  // once the watch is closed (fakeCloseAddressWatch).
  std::mutex mu;
  std::condition_variable changed;
  int pendingChanges = 0;
  bool watchClosed = false;
  int watchEnds = 0;  // WaitForAddressChange calls that answered FALSE
};
extern FakeNetCheck& fakeNetCheck;

void resetFakeNetCheck();
void fakeAnnounceAddressChange();
void fakeCloseAddressWatch();
// How many times WaitForAddressChange answered FALSE (a watching task ended).
int fakeAddressWatchEnds();
