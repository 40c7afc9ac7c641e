#include "fake/fake_netcheck.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/utf8.h"
#include "fake/fake_process.h"
#include "fake/fake_window.h"
#include "win/firewall_rules.h"
#include "win/window.h"

FakeNetCheck& fakeNetCheck = *new FakeNetCheck;  // never destroyed: tasks may call in as the process exits

void resetFakeNetCheck() {
  fakeCloseAddressWatch();  // a watcher of an earlier test ends
  std::lock_guard lock(fakeNetCheck.mu);
  fakeNetCheck.tcpOwners.clear();
  fakeNetCheck.udpOwners.clear();
  fakeNetCheck.ownerQueryError = NO_ERROR;
  fakeNetCheck.firewall = {};
  fakeNetCheck.elevated = false;
  fakeNetCheck.addResults.clear();
  fakeNetCheck.removeResults.clear();
  fakeNetCheck.firewallWrites.clear();
  fakeNetCheck.networksHr = S_OK;
  fakeNetCheck.networks.clear();
  fakeNetCheck.adaptersError = NO_ERROR;
  fakeNetCheck.adapters.clear();
  fakeNetCheck.mutexes.clear();
  fakeNetCheck.foregroundAllowed.clear();
  fakeNetCheck.pendingChanges = 0;
  fakeNetCheck.watchClosed = false;
  fakeNetCheck.watchEnds = 0;
}

void fakeAnnounceAddressChange() {
  {
    std::lock_guard lock(fakeNetCheck.mu);
    ++fakeNetCheck.pendingChanges;
  }
  fakeNetCheck.changed.notify_all();
}

void fakeCloseAddressWatch() {
  {
    std::lock_guard lock(fakeNetCheck.mu);
    fakeNetCheck.watchClosed = true;
  }
  fakeNetCheck.changed.notify_all();
}

int fakeAddressWatchEnds() {
  std::lock_guard lock(fakeNetCheck.mu);
  return fakeNetCheck.watchEnds;
}

namespace win {

namespace {

DWORD ownerOf(const std::map<unsigned short, DWORD>& owners, unsigned short port, DWORD* pid) {
  std::lock_guard lock(fakeNetCheck.mu);
  if (fakeNetCheck.ownerQueryError != NO_ERROR) return fakeNetCheck.ownerQueryError;
  const auto it = owners.find(port);
  if (it == owners.end()) return ERROR_NOT_FOUND;
  *pid = it->second;
  return NO_ERROR;
}

}  // namespace

DWORD GetTcpListenerOwnerPid(unsigned short port, DWORD* pid) { return ownerOf(fakeNetCheck.tcpOwners, port, pid); }
DWORD GetUdpEndpointOwnerPid(unsigned short port, DWORD* pid) { return ownerOf(fakeNetCheck.udpOwners, port, pid); }

void ReadFirewallState(FirewallState* state) {
  std::lock_guard lock(fakeNetCheck.mu);
  const FirewallState& f = fakeNetCheck.firewall;
  // As the real reading does: nothing past the first failing call is known.
  *state = FirewallState{};
  state->createHr = f.createHr;
  if (f.createHr < 0) return;
  state->profilesHr = f.profilesHr;
  if (f.profilesHr < 0) return;
  state->currentProfiles = f.currentProfiles;
  state->enabledHr = f.enabledHr;
  if (f.enabledHr < 0) return;
  state->enabled = f.enabled;
  state->enabledProfiles = f.enabledProfiles;
  state->blockAllHr = f.blockAllHr;
  if (f.blockAllHr >= 0) state->blockAllProfiles = f.blockAllProfiles;
  state->modifyStateHr = f.modifyStateHr;
  if (f.modifyStateHr >= 0) state->modifyState = f.modifyState;
  state->rulesHr = f.rulesHr;
  if (f.rulesHr >= 0) state->rules = f.rules;
}

namespace {

constexpr HRESULT accessDenied = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED
constexpr HRESULT invalidArgument = static_cast<HRESULT>(0x80070057);  // E_INVALIDARG

HRESULT nextResult(std::deque<HRESULT>& results) {
  if (results.empty()) return S_OK;
  const HRESULT hr = results.front();
  results.pop_front();
  return hr;
}

}  // namespace

// Only an administrator writes the firewall's policy: INetFwRules::Add and Remove answer
// E_ACCESSDENIED otherwise (learn.microsoft.com, INetFwRules). A rule needs a name, and local
// ports only with TCP or UDP (INetFwRule::put_LocalPorts).
HRESULT AddFirewallRule(const FirewallRule& rule) {
  std::lock_guard lock(fakeNetCheck.mu);
  fakeNetCheck.firewallWrites.push_back("add " + utf8FromUtf16(rule.name.data(), rule.name.size()));
  if (!fakeNetCheck.elevated) return accessDenied;
  if (rule.name.empty() ||
      (!rule.localPorts.empty() && rule.protocol != fwProtocolTcp && rule.protocol != fwProtocolUdp))
    return invalidArgument;
  const HRESULT hr = nextResult(fakeNetCheck.addResults);
  if (hr >= 0) fakeNetCheck.firewall.rules.push_back(rule);
  return hr;
}

// One rule of the name goes; a name no rule has leaves everything as it is (INetFwRules::Remove,
// Remarks).
HRESULT RemoveFirewallRule(const Utf16String& name) {
  std::lock_guard lock(fakeNetCheck.mu);
  fakeNetCheck.firewallWrites.push_back("remove " + utf8FromUtf16(name.data(), name.size()));
  if (!fakeNetCheck.elevated) return accessDenied;
  const HRESULT hr = nextResult(fakeNetCheck.removeResults);
  if (hr < 0) return hr;
  auto& rules = fakeNetCheck.firewall.rules;
  const auto it = std::find_if(rules.begin(), rules.end(), [&](const FirewallRule& r) { return r.name == name; });
  if (it != rules.end()) rules.erase(it);
  return S_OK;
}

HRESULT ReadConnectedNetworks(std::vector<NetworkConnection>* connections) {
  std::lock_guard lock(fakeNetCheck.mu);
  connections->clear();
  if (fakeNetCheck.networksHr >= 0) *connections = fakeNetCheck.networks;
  return fakeNetCheck.networksHr;
}

DWORD ReadAdapterAddresses(std::vector<AdapterAddresses>* adapters) {
  std::lock_guard lock(fakeNetCheck.mu);
  adapters->clear();
  if (fakeNetCheck.adaptersError == NO_ERROR) *adapters = fakeNetCheck.adapters;
  return fakeNetCheck.adaptersError;
}

BOOL WaitForAddressChange() {
  std::unique_lock lock(fakeNetCheck.mu);
  // NotifyAddrChange blocks until an address changes; here a wait that no test ends within a
  // minute counts as a hang and ends the watch with a message instead of holding its task forever.
  const bool woken = fakeNetCheck.changed.wait_for(
      lock, std::chrono::seconds(60), [] { return fakeNetCheck.watchClosed || fakeNetCheck.pendingChanges > 0; });
  if (!woken) {
    std::fprintf(stderr, "fake network layer: WaitForAddressChange blocked past every deadline\n");
    return FALSE;  // not counted as an end the test asked for
  }
  if (fakeNetCheck.watchClosed) {
    ++fakeNetCheck.watchEnds;
    return FALSE;
  }
  --fakeNetCheck.pendingChanges;
  return TRUE;
}

HANDLE CreateMutexW(void*, BOOL initialOwner, LPCWSTR name) {
  std::unique_lock lock(fakeNetCheck.mu);
  const bool existed = name && !fakeNetCheck.mutexes.insert(std::u16string(name)).second;
  lock.unlock();
  // Owning it at creation is a different protocol; the program never asks for it.
  if (initialOwner) return nullptr;
  fakeSetLastError(existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return fakeOpenHandle();
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  // Hidden windows are found too, as Windows finds them.
  for (const FakeWindow& w : fakeWindows.windows)
    if (className && w.className == className && (!windowName || w.title == windowName)) return w.hwnd;
  return nullptr;
}

// Only a caller that may set the foreground window itself can pass the right on
// (AllowSetForegroundWindow, Remarks, learn.microsoft.com).
BOOL AllowSetForegroundWindow(DWORD pid) {
  const bool right = fakeCallerHasForegroundRight();
  std::lock_guard lock(fakeNetCheck.mu);
  fakeNetCheck.foregroundAllowed.push_back(pid);
  return right ? TRUE : FALSE;
}

}  // namespace win
