// The networks this PC is on, as phones should see them: which of its IPv4 addresses are LANs a
// phone can be on, in the order a person should be shown them (a physical Wi-Fi or Ethernet
// adapter before a virtual one: Hyper-V's and WSL's switches, VirtualBox, VMware, TAP, WireGuard
// and other tunnels), which of them a phone that asks should be told, and where each one's
// beacon goes. The list is kept and read again at most every interfaceListLife, or at once after
// the system reported a change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win/lan.h"

// At most this many LANs are announced (and so at most this many beacon sockets kept): hundreds
// of adapters must not turn every beacon turn into hundreds of datagrams.
inline constexpr std::size_t maxAnnouncedLans = 16;

struct LanAddress {
  std::string address;    // the PC's own address on it, dotted decimal
  std::string broadcast;  // its directed broadcast; empty when the prefix is unknown or leaves none
  int prefixLength = -1;  // -1: the system gave none
  bool isVirtual = false;
  bool operator==(const LanAddress&) const = default;
};

// Whether a phone could be on this address's network: the adapter is up, the address is IPv4 and
// neither loopback nor link-local (169.254.x.x, what Windows gives itself when DHCP failed), and the
// link carries broadcasts (Ethernet or Wi-Fi: a PPP or tunnel link has no phones to announce to).
bool isUsableInterface(const win::Ipv4Interface& i);
// Whether the adapter is a virtual one, by its type and by what it calls itself.
bool isVirtualAdapter(const win::Ipv4Interface& i);
// The directed broadcast of `address` with `prefixLength` bits of network ("192.168.1.255" for
// 192.168.1.20/24); empty for no prefix, /31 and /32, which have none.
std::string directedBroadcast(const std::string& address, int prefixLength);

// The usable interfaces as LANs, in order: physical before virtual; within each, the one with the
// default route's address (`routeAddress`) first, then the system's order. Each address once; at most
// maxAnnouncedLans.
std::vector<LanAddress> rankLans(const std::vector<win::Ipv4Interface>& interfaces, const std::string& routeAddress);

// The address to tell a phone at `phone` (dotted decimal): the LAN whose network holds it (the
// longest prefix; physical first), else the address the system would send to it from when that is
// one of the LANs (the phone is behind a router), else the first LAN; with no LAN at all,
// `fallback`.
std::string addressForPhone(const std::vector<LanAddress>& lans, const std::string& phone, const std::string& fallback);

// The LANs now: the kept list, read again (through win::ReadIpv4Interfaces) when older than
// interfaceListLife or after noteAddressChange. Empty when the system lists none or cannot be read.
std::vector<LanAddress> currentLans();
// The system reported an address change: the next currentLans reads the list again.
void noteAddressChange();

// The addresses shown to the person: `first` in the window, the tray, the balloon and the copy (the
// first LAN's, else the default route's, getLocalIP: "127.0.0.1" without one); `others` the other
// LANs', in order, for the window's "Diğer ağ:" lines (none with one LAN).
struct ShownAddresses {
  std::string first;
  std::vector<std::string> others;
};
ShownAddresses shownAddresses();
std::string shownLocalIP();

// Asks the beacon to go out at once on every LAN, with the list read again (after a resume from
// sleep, when phones and the network may have moved).
void announceAtOnce();
// The auto-reset event the beacon task waits on between its turns; announceAtOnce sets it. Made
// on first use and kept for the life of the process.
HANDLE announceWakeEvent();
