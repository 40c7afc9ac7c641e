#include "fake/fake_netcheck.h"

#include <chrono>
#include <cstdio>

#include "fake/fake_process.h"
#include "fake/fake_window.h"
#include "win/window.h"

FakeNetCheck& fakeNetCheck = *new FakeNetCheck;  // never destroyed: tasks may call in as the process exits

void resetFakeNetCheck() {
  fakeCloseAddressWatch();  // a watcher of an earlier test ends
  std::lock_guard lock(fakeNetCheck.mu);
  fakeNetCheck.tcpOwners.clear();
  fakeNetCheck.udpOwners.clear();
  fakeNetCheck.ownerQueryError = NO_ERROR;
  fakeNetCheck.firewall = {};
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
  state->rulesHr = f.rulesHr;
  if (f.rulesHr >= 0) state->rules = f.rules;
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
