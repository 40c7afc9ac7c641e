// The connection check: from facts about this PC (gathered through the Windows layer, see
// gather.h) to what the user reads. Plain logic over plain records, so every case is a table row
// in the tests.
//
// Each line begins with "✓ " (fine), "✗ " (this stops phones; the line says what to do) or "? "
// (Windows did not tell: never taken for fine).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "win/netcheck.h"

// One of the service's ports.
struct PortFacts {
  bool bound = false;            // the service holds it
  DWORD ownerError = ERROR_NOT_FOUND;  // the owner query's result (NO_ERROR, ERROR_NOT_FOUND, other)
  DWORD ownerPid = 0;            // 0: the table does not know (Wine gives 0)
  std::string ownerName;         // the holder's file name ("porthold.exe"); empty when unknown
};

struct CheckFacts {
  // Adapters that are up: their IPv4 addresses (NO_ERROR), else the error of the query.
  DWORD adaptersError = ERROR_NOT_FOUND;
  std::vector<win::AdapterAddresses> adapters;
  std::string shownAddress;  // the address the window shows and phones on its LAN are told (shownLocalIP)

  PortFacts tcp;  // phonePort, phones' connections
  PortFacts udp;  // discoveryPort, discovery

  win::FirewallState firewall;
  std::string programPath;  // this program's file, for the firewall's rules (UTF-8)

  HRESULT networksHr = E_FAIL;
  std::vector<win::NetworkConnection> networks;
};

struct CheckResult {
  std::vector<std::string> lines;  // one per check, in a fixed order
  bool offerFirewallRule = false;  // the firewall blocks for lack of an allow rule it takes
  // The network is public and may keep phones away: the person can make it private in Windows'
  // network settings (the program never changes a network's category, nor opens the firewall's
  // public profile, by itself).
  bool offerNetworkSettings = false;
};

CheckResult checkConnection(const CheckFacts& facts);

// The first "✗ " line, if any (what the start-up balloon says).
std::optional<std::string> firstFailure(const CheckResult& result);

// Whether `rule` covers inbound `protocol` traffic to local `port` of the program at `programPath`
// in some of `profiles`: enabled, inbound, for this program or every program, the protocol or
// any, the port listed, in a range or any. Program paths compare without regard to case.
bool ruleCovers(const win::FirewallRule& rule, const std::string& programPath, LONG profiles, LONG protocol,
                unsigned short port);

// Whether the local-ports text of a rule ("*", "", "8765", "80,8765", "8000-9000") takes `port`.
bool localPortsTake(const std::string& ports, unsigned short port);
