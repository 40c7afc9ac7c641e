#include "fake/fake_lan.h"

#include <arpa/inet.h>

#include <chrono>

FakeLan& fakeLan = *new FakeLan;  // never destroyed: tasks may call in as the process exits

namespace {

uint32_t ipv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

bool onNetwork(const win::Ipv4Interface& i, uint32_t remote) {
  if (i.prefixLength < 1 || i.prefixLength > 32) return false;
  const uint32_t mask = i.prefixLength == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> i.prefixLength);
  return (ipv4(i.address) & mask) == (remote & mask);
}

// Whether `address` is one of an up adapter's: only such an address can be bound (Winsock's bind
// documents WSAEADDRNOTAVAIL for an address that is not valid on the local computer), and a socket
// whose address has left its adapter cannot send any more (under Wine the Linux socket keeps
// sending, so this is what the program is held to; which error Windows gives for it varies, and
// the program treats every send error alike). fakeLan.mu held.
bool isLocalAddress(const std::string& address) {
  for (const auto& i : fakeLan.interfaces)
    if (i.up && i.address == address) return true;
  return false;
}

}  // namespace

void resetFakeLan() {
  std::lock_guard lock(fakeLan.mu);
  fakeLan.readError = 0;
  fakeLan.interfaces.clear();
  fakeLan.reads = 0;
  fakeLan.defaultRouteSource.clear();
  fakeLan.sockets.clear();
  fakeLan.sent.clear();
  fakeLan.sentCount = 0;
  fakeLan.keepSent = true;
  fakeLan.misuses.clear();
}

win::Ipv4Interface fakeInterface(const std::string& name, const std::string& address, int prefixLength, DWORD ifType,
                                 const std::string& description) {
  static DWORD nextIndex = 10;
  win::Ipv4Interface i;
  i.ifIndex = nextIndex++;
  i.ifType = ifType;
  i.up = TRUE;
  i.friendlyName = name;
  i.description = description.empty() ? name + " adapter" : description;
  i.address = address;
  i.prefixLength = prefixLength;
  return i;
}

void setFakeInterfaces(std::vector<win::Ipv4Interface> interfaces) {
  std::lock_guard lock(fakeLan.mu);
  fakeLan.interfaces = std::move(interfaces);
}

std::vector<FakeLan::Sent> fakeBeaconsSent() {
  std::lock_guard lock(fakeLan.mu);
  return fakeLan.sent;
}

bool waitForFakeBeacons(std::size_t count) {
  std::unique_lock lock(fakeLan.mu);
  return fakeLan.changed.wait_for(lock, std::chrono::seconds(30), [&] { return fakeLan.sent.size() >= count; });
}

int fakeOpenBeaconSockets() {
  std::lock_guard lock(fakeLan.mu);
  int open = 0;
  for (const auto& s : fakeLan.sockets) open += s.open;
  return open;
}

namespace win {

DWORD ReadIpv4Interfaces(std::vector<Ipv4Interface>* interfaces) {
  std::lock_guard lock(fakeLan.mu);
  ++fakeLan.reads;
  interfaces->clear();
  if (fakeLan.readError) return fakeLan.readError;
  *interfaces = fakeLan.interfaces;
  return 0;
}

std::string SourceAddressTowards(const std::string& remote) {
  std::lock_guard lock(fakeLan.mu);
  const uint32_t r = ipv4(remote);
  if ((r >> 24) == 127) return "127.0.0.1";
  for (const auto& i : fakeLan.interfaces)
    if (i.up && onNetwork(i, r)) return i.address;
  return fakeLan.defaultRouteSource;
}

BeaconSocket OpenBeaconSocket(const std::string& address, int* error) {
  std::lock_guard lock(fakeLan.mu);
  if (!isLocalAddress(address)) {
    *error = fakeWsaAddrNotAvail;
    return 0;
  }
  fakeLan.sockets.push_back({address, true});
  *error = 0;
  return fakeLan.sockets.size();
}

int SendBeacon(BeaconSocket s, const std::string& to, unsigned short port, std::string_view text) {
  std::lock_guard lock(fakeLan.mu);
  if (s == 0 || s > fakeLan.sockets.size() || !fakeLan.sockets[s - 1].open) {
    fakeLan.misuses.push_back("SendBeacon on a socket that is not open");
    return fakeWsaNotSocket;
  }
  if (!isLocalAddress(fakeLan.sockets[s - 1].bound)) return fakeWsaAddrNotAvail;
  ++fakeLan.sentCount;
  if (fakeLan.keepSent) fakeLan.sent.push_back({fakeLan.sockets[s - 1].bound, to, port, std::string(text)});
  fakeLan.changed.notify_all();
  return 0;
}

void CloseBeaconSocket(BeaconSocket s) {
  std::lock_guard lock(fakeLan.mu);
  if (s == 0 || s > fakeLan.sockets.size() || !fakeLan.sockets[s - 1].open) {
    fakeLan.misuses.push_back("CloseBeaconSocket on a socket that is not open");
    return;
  }
  fakeLan.sockets[s - 1].open = false;
}

}  // namespace win
