// What Windows knows about why phones might not reach this PC: who holds a port, the firewall's
// state and rules, the network's category, the adapters' addresses, and when addresses change.
// The real layer asks iphlpapi (GetExtendedTcpTable, GetExtendedUdpTable, GetAdaptersAddresses,
// NotifyAddrChange) and COM (INetFwPolicy2, INetworkListManager); the native tests link a fake
// that scripts every answer.
//
// Every reader hands back the result code of the Windows call it made, so that a call that fails
// or does not exist (as under Wine) is told apart from an answer: the caller then knows nothing,
// which is never the same as "fine".
#pragma once

#include <vector>

#include "win/pipe_process.h"
#include "win/types.h"

#ifndef _WIN32
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
#endif

namespace win {

// The process that owns the TCP listener, or the UDP endpoint, on local `port` (any address):
// NO_ERROR with *pid set, ERROR_NOT_FOUND when nobody holds it, or the table query's error.
DWORD GetTcpListenerOwnerPid(unsigned short port, DWORD* pid);
DWORD GetUdpEndpointOwnerPid(unsigned short port, DWORD* pid);

// Firewall profiles (NET_FW_PROFILE_TYPE2), directions and actions, as INetFwPolicy2 gives them.
constexpr LONG fwProfileDomain = 1;
constexpr LONG fwProfilePrivate = 2;
constexpr LONG fwProfilePublic = 4;
constexpr LONG fwProfileAll = 0x7FFFFFFF;
constexpr LONG fwDirectionIn = 1;
constexpr LONG fwActionBlock = 0;
constexpr LONG fwActionAllow = 1;
constexpr LONG fwProtocolTcp = 6;
constexpr LONG fwProtocolUdp = 17;
constexpr LONG fwProtocolAny = 256;

// Whether rules added here take effect in the current profiles (NET_FW_MODIFY_STATE).
constexpr LONG fwModifyStateOk = 0;
constexpr LONG fwModifyStateGroupPolicyOverride = 1;  // group policy decides: local rules count for nothing
constexpr LONG fwModifyStateInboundBlocked = 2;       // inbound traffic is blocked by policy

// One rule of the firewall, the properties that decide whether it lets phones in.
struct FirewallRule {
  Utf16String name;             // given when a rule is added; not read back
  Utf16String applicationName;  // empty: every program
  LONG direction = 0;
  LONG action = 0;
  BOOL enabled = FALSE;
  LONG profiles = 0;
  LONG protocol = 0;
  Utf16String localPorts;  // "8765", "8765,8766", "8000-9000", "*" or empty (any)
};

// The firewall as INetFwPolicy2 reports it. Each result code belongs to one call; what follows a
// failed call is left as it was (the calls run in the order of the fields, rules last; a failed
// block-all or modify-state reading does not keep the rules from being read).
struct FirewallState {
  HRESULT createHr = E_FAIL;    // CoCreateInstance of the policy
  HRESULT profilesHr = E_FAIL;  // get_CurrentProfileTypes
  LONG currentProfiles = 0;
  HRESULT enabledHr = E_FAIL;   // get_FirewallEnabled of each current profile (the first failure)
  BOOL enabled = FALSE;         // on in some current profile
  LONG enabledProfiles = 0;     // the current profiles it is on in
  HRESULT blockAllHr = E_FAIL;  // get_BlockAllInboundTraffic of each of those (the first failure)
  LONG blockAllProfiles = 0;    // those of them that block every inbound connection, allow rules or not
  HRESULT modifyStateHr = E_FAIL;  // get_LocalPolicyModifyState
  LONG modifyState = fwModifyStateOk;
  HRESULT rulesHr = E_FAIL;     // get_Rules and the walk over them (the first failure)
  std::vector<FirewallRule> rules;
};
void ReadFirewallState(FirewallState* state);

// Network categories (NLM_NETWORK_CATEGORY).
constexpr LONG nlmCategoryPublic = 0;
constexpr LONG nlmCategoryPrivate = 1;
constexpr LONG nlmCategoryDomain = 2;

// A connected network connection and the category of its network.
struct NetworkConnection {
  GUID adapterId{};
  LONG category = nlmCategoryPublic;
};
// The connected network connections as INetworkListManager lists them; the first failing call's
// code, or S_OK.
HRESULT ReadConnectedNetworks(std::vector<NetworkConnection>* connections);

// An adapter that is up, with its IPv4 addresses in dotted decimal; loopback adapters are left out.
struct AdapterAddresses {
  GUID adapterId{};
  std::vector<std::string> ipv4;
};
// GetAdaptersAddresses' result: NO_ERROR or its error.
DWORD ReadAdapterAddresses(std::vector<AdapterAddresses>* adapters);

// Waits until the system's table of IP addresses changes (NotifyAddrChange); FALSE when it cannot
// be watched, at once.
BOOL WaitForAddressChange();

// A named mutex; GetLastError (win/pipe_process.h) then answers ERROR_ALREADY_EXISTS when it
// existed before. Null on failure.
HANDLE CreateMutexW(void* attributes, BOOL initialOwner, LPCWSTR name);
// The top-level window of that class (and title, unless null), hidden ones included; or null.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

}  // namespace win
