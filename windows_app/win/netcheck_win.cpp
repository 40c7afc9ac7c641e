/*
 * Gathers the facts that decide whether phones can reach this PC, straight from iphlpapi, COM and
 * user32, and keeps nothing between calls. The port lookups share one table search, tried on IPv4
 * and then IPv6. The firewall and network readers each open a COM scope, walk an enumerator and
 * stop at the first rule or connection they cannot read. What was gathered before such a failure
 * stays in the output, so callers must look at the result code before trusting a list. Networks
 * and adapters are read separately and can be joined by adapter GUID.
 */
#include "win/netcheck.h"

#include <netfw.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <oleauto.h>
#include <ws2tcpip.h>

#include <memory>
#include <string>

#include "win/adapters_win.h"
#include "win/com_win.h"

namespace win {

namespace {

// The published class identifier; the interfaces' come from their declarations (__uuidof).
constexpr CLSID clsidNetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

// The owner of `port` in one of the system's connection tables, fetched with `query` (which is
// GetExtendedTcpTable or GetExtendedUdpTable with the table class and family bound).
template <class Table, class Query>
DWORD findOwner(Query query, unsigned short port, DWORD* pid) {
  // With no buffer the query only reports the size it needs, normally failing with
  // ERROR_INSUFFICIENT_BUFFER, and that code is what lets the loop start.
  DWORD size = 0;
  DWORD rc = query(nullptr, &size);
  // The table can grow between the size query and the read: ask again a few times.
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    auto buf = std::make_unique<unsigned char[]>(size);
    rc = query(buf.get(), &size);
    // Goes back to the loop condition: a table that has outgrown the buffer is fetched again with
    // the size just updated, while any other error ends the loop and is returned below.
    if (rc != NO_ERROR) continue;
    const auto* table = reinterpret_cast<const Table*>(buf.get());
    // The port sits in the low 16 bits in network byte order, hence the cast before the swap: port
    // 8765 (0x223D) is stored as 0x3D22 on a little-endian PC.
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
      if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) {
        *pid = table->table[i].dwOwningPid;
        return NO_ERROR;
      }
    return ERROR_NOT_FOUND;
  }
  // Reached when no table was read: after four attempts that were all too small this still returns
  // ERROR_INSUFFICIENT_BUFFER. A size query that succeeds outright means an empty table, so nobody
  // holds the port.
  return rc == NO_ERROR ? ERROR_NOT_FOUND : rc;
}

}  // namespace

DWORD GetTcpListenerOwnerPid(unsigned short port, DWORD* pid) {
  const DWORD v4 = findOwner<MIB_TCPTABLE_OWNER_PID>(
      [](void* buf, DWORD* size) { return ::GetExtendedTcpTable(buf, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0); },
      port, pid);
  // Only a definite "nobody" in the IPv4 table leads on to IPv6; an owner found or a failed query
  // is final.
  if (v4 != ERROR_NOT_FOUND) return v4;
  // A program listening on IPv6 for both families holds the IPv4 port too.
  const DWORD v6 = findOwner<MIB_TCP6TABLE_OWNER_PID>(
      [](void* buf, DWORD* size) { return ::GetExtendedTcpTable(buf, size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, 0); },
      port, pid);
  return v6 == NO_ERROR ? v6 : v4;
}

// Searches like the TCP lookup, but UDP has no listening state, so every bound endpoint counts as
// an owner.
DWORD GetUdpEndpointOwnerPid(unsigned short port, DWORD* pid) {
  const DWORD v4 = findOwner<MIB_UDPTABLE_OWNER_PID>(
      [](void* buf, DWORD* size) { return ::GetExtendedUdpTable(buf, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0); },
      port, pid);
  if (v4 != ERROR_NOT_FOUND) return v4;
  const DWORD v6 = findOwner<MIB_UDP6TABLE_OWNER_PID>(
      [](void* buf, DWORD* size) { return ::GetExtendedUdpTable(buf, size, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0); },
      port, pid);
  return v6 == NO_ERROR ? v6 : v4;
}

namespace {

// Reads the properties of one rule; false on the first failing call (its code in `hr`).
bool readRule(INetFwRule* r, FirewallRule& out, HRESULT& hr) {
  Bstr app, ports;
  NET_FW_RULE_DIRECTION direction{};
  NET_FW_ACTION action{};
  VARIANT_BOOL enabled = VARIANT_FALSE;
  long profiles = 0, protocol = 0;
  // The chain stops at the first failure with that call's code in `hr`. `out` is filled only after
  // every read succeeded, so it never holds half a rule.
  if (FAILED(hr = r->get_Direction(&direction)) || FAILED(hr = r->get_Action(&action)) ||
      FAILED(hr = r->get_Enabled(&enabled)) || FAILED(hr = r->get_Profiles(&profiles)) ||
      FAILED(hr = r->get_Protocol(&protocol)) || FAILED(hr = r->get_ApplicationName(&app.s)) ||
      FAILED(hr = r->get_LocalPorts(&ports.s)))
    return false;
  out.direction = direction;
  out.action = action;
  // VARIANT_TRUE is -1, not 1, so the flag is compared with VARIANT_FALSE rather than copied.
  out.enabled = enabled != VARIANT_FALSE;
  out.profiles = profiles;
  out.protocol = protocol;
  out.applicationName = app.text();
  out.localPorts = ports.text();
  return true;
}

HRESULT readRules(INetFwPolicy2* policy, std::vector<FirewallRule>& rules) {
  Com<INetFwRules> all;
  HRESULT hr = policy->get_Rules(all.put());
  // A call that succeeds but yields no object becomes E_POINTER; otherwise the caller would take
  // it for a firewall without rules.
  if (FAILED(hr) || !all.p) return FAILED(hr) ? hr : E_POINTER;
  Com<IUnknown> enumUnknown;
  if (FAILED(hr = all->get__NewEnum(enumUnknown.put())) || !enumUnknown.p) return FAILED(hr) ? hr : E_POINTER;
  Com<IEnumVARIANT> items;
  if (FAILED(hr = enumUnknown->QueryInterface(__uuidof(IEnumVARIANT), items.putVoid())))
    return hr;
  for (;;) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    hr = items->Next(1, &item, &fetched);
    if (FAILED(hr)) return hr;
    // Next answers S_FALSE, which is a success code, when no items are left, so FAILED alone would
    // not end the loop.
    if (hr != S_OK || fetched == 0) return S_OK;  // the end
    HRESULT ruleHr = S_OK;
    if (item.vt == VT_DISPATCH && item.pdispVal) {
      Com<INetFwRule> rule;
      ruleHr = item.pdispVal->QueryInterface(__uuidof(INetFwRule), rule.putVoid());
      FirewallRule read;
      if (SUCCEEDED(ruleHr) && readRule(rule.p, read, ruleHr)) rules.push_back(std::move(read));
    }
    // Releases the reference the enumerator handed out in `item`. It must come before the return
    // below, or a rule that fails to read would leak its object.
    VariantClear(&item);
    if (FAILED(ruleHr)) return ruleHr;  // a rule that cannot be read could be the one that matters
  }
}

}  // namespace

void ReadFirewallState(FirewallState* state) {
  *state = FirewallState{};
  // Declared before the policy pointer and so destroyed after it: the interface is released while
  // COM is still initialised on this thread.
  ComScope com;
  Com<INetFwPolicy2> policy;
  state->createHr = CoCreateInstance(clsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                     policy.putVoid());
  if (FAILED(state->createHr) || !policy.p) {
    if (SUCCEEDED(state->createHr)) state->createHr = E_POINTER;
    return;
  }
  long profiles = 0;
  state->profilesHr = policy->get_CurrentProfileTypes(&profiles);
  if (FAILED(state->profilesHr)) return;
  state->currentProfiles = profiles;
  // Starts as success, so it stays S_OK when none of the three profile bits is current; `enabled`
  // is then FALSE.
  state->enabledHr = S_OK;
  for (const LONG profile : {fwProfileDomain, fwProfilePrivate, fwProfilePublic}) {
    if (!(profiles & profile)) continue;
    VARIANT_BOOL on = VARIANT_FALSE;
    const HRESULT hr = policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(profile), &on);
    if (FAILED(hr)) {
      // Leaves everything after it at E_FAIL. `enabled` may already be TRUE from an earlier
      // profile, so `enabledHr` has to be checked first.
      state->enabledHr = hr;
      return;
    }
    if (on != VARIANT_FALSE) {
      state->enabled = TRUE;
      state->enabledProfiles |= profile;
    }
  }
  state->blockAllHr = S_OK;
  for (const LONG profile : {fwProfileDomain, fwProfilePrivate, fwProfilePublic}) {
    // Asks only where the firewall is on. With current profiles 6 (private and public) and the
    // firewall on in public alone, `enabledProfiles` is 4 and only public is queried.
    if (!(state->enabledProfiles & profile)) continue;
    VARIANT_BOOL all = VARIANT_FALSE;
    const HRESULT hr = policy->get_BlockAllInboundTraffic(static_cast<NET_FW_PROFILE_TYPE2>(profile), &all);
    if (FAILED(hr)) {
      state->blockAllHr = hr;
      // Ends this loop only: the modify state and the rules are still worth reading.
      break;
    }
    if (all != VARIANT_FALSE) state->blockAllProfiles |= profile;
  }
  NET_FW_MODIFY_STATE modify = NET_FW_MODIFY_STATE_OK;
  state->modifyStateHr = policy->get_LocalPolicyModifyState(&modify);
  if (SUCCEEDED(state->modifyStateHr)) state->modifyState = modify;
  state->rulesHr = readRules(policy.p, state->rules);
}

HRESULT ReadConnectedNetworks(std::vector<NetworkConnection>* connections) {
  connections->clear();
  ComScope com;
  Com<INetworkListManager> manager;
  HRESULT hr = CoCreateInstance(clsidNetworkListManager, nullptr, CLSCTX_ALL, __uuidof(INetworkListManager),
                                manager.putVoid());
  if (FAILED(hr) || !manager.p) return FAILED(hr) ? hr : E_POINTER;
  Com<IEnumNetworkConnections> all;
  if (FAILED(hr = manager->GetNetworkConnections(all.put())) || !all.p) return FAILED(hr) ? hr : E_POINTER;
  for (;;) {
    // Made anew for each item, so the previous connection is released before the next is fetched.
    Com<INetworkConnection> c;
    ULONG fetched = 0;
    hr = all->Next(1, c.put(), &fetched);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || fetched == 0 || !c.p) return S_OK;
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (FAILED(hr = c->get_IsConnected(&connected))) return hr;
    if (connected == VARIANT_FALSE) continue;
    NetworkConnection found;
    if (FAILED(hr = c->GetAdapterId(&found.adapterId))) return hr;
    Com<INetwork> network;
    if (FAILED(hr = c->GetNetwork(network.put())) || !network.p) return FAILED(hr) ? hr : E_POINTER;
    NLM_NETWORK_CATEGORY category{};
    if (FAILED(hr = network->GetCategory(&category))) return hr;
    found.category = category;
    connections->push_back(found);
  }
}

DWORD ReadAdapterAddresses(std::vector<AdapterAddresses>* adapters) {
  adapters->clear();
  std::unique_ptr<unsigned char[]> list;
  if (const DWORD rc = readIpv4Adapters(list); rc != NO_ERROR) return rc;
  for (auto* a = firstAdapter(list); a; a = a->Next) {
    // Skipping adapters that are down leaves out addresses no phone could reach at the moment.
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->OperStatus != IfOperStatusUp) continue;
    AdapterAddresses adapter;
    // The adapter's name is its interface GUID in braces, which the network list names it by.
    if (a->AdapterName) {
      // IIDFromString takes wide text; widening char by char is enough because a GUID in braces is
      // plain ASCII.
      const std::string name = a->AdapterName;
      std::wstring wide(name.begin(), name.end());
      IIDFromString(wide.c_str(), &adapter.adapterId);
    }
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const auto* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) adapter.ipv4.emplace_back(text);
    }
    // An adapter without IPv4 addresses is still listed, with an empty `ipv4`.
    adapters->push_back(std::move(adapter));
  }
  return NO_ERROR;
}

BOOL WaitForAddressChange() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) return FALSE;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  HANDLE handle = nullptr;
  const DWORD rc = ::NotifyAddrChange(&handle, &overlapped);
  // ERROR_IO_PENDING is the success case here: the request is registered and the event will be set
  // on the next change. Each call waits for one change, blocking its thread without limit, so a
  // watcher calls it again for the next.
  const BOOL changed = rc == ERROR_IO_PENDING && ::WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0;
  ::CloseHandle(event);
  return changed;
}

// Nothing runs after the system call, so the last error that tells a new mutex from an existing
// one reaches the caller intact.
HANDLE CreateMutexW(void* attributes, BOOL initialOwner, LPCWSTR name) {
  return ::CreateMutexW(static_cast<SECURITY_ATTRIBUTES*>(attributes), initialOwner, name);
}
// The `::` is needed: the bare name would find this function itself and recurse without end.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) { return ::FindWindowW(className, windowName); }

}  // namespace win
