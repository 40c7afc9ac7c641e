// The PC's IPv4 interfaces as the system lists them, and the sockets that announce the service on
// each of them. The real layer asks iphlpapi (GetAdaptersAddresses) and Winsock; the native tests
// link a fake whose interfaces, routes and sockets are scripted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace win {

// Interface types (IFTYPE) that decide how an address is treated.
constexpr DWORD ifTypeOther = 1;
constexpr DWORD ifTypeEthernet = 6;
constexpr DWORD ifTypePpp = 23;
constexpr DWORD ifTypeLoopback = 24;
constexpr DWORD ifTypePropVirtual = 53;
constexpr DWORD ifTypeWifi = 71;
constexpr DWORD ifTypeTunnel = 131;

// One IPv4 address of one adapter, with what the adapter says of itself.
struct Ipv4Interface {
  DWORD ifIndex = 0;
  DWORD ifType = ifTypeOther;
  BOOL up = FALSE;             // OperStatus is IfOperStatusUp
  std::string friendlyName;    // UTF-8, as the person named it ("Wi-Fi", "vEthernet (WSL)")
  std::string description;     // UTF-8, the driver's name ("Intel(R) Wi-Fi 6 AX201", "TAP-Windows Adapter V9")
  std::string address;         // dotted decimal
  int prefixLength = -1;       // OnLinkPrefixLength; -1 when the system gave none
};

// Every IPv4 address of every adapter, in the system's order: NO_ERROR, or GetAdaptersAddresses'
// error with the list empty.
DWORD ReadIpv4Interfaces(std::vector<Ipv4Interface>* interfaces);

// The local address the system would send from to reach `remote` (a UDP socket connected to it and
// asked with getsockname: connecting sends nothing). Empty when there is no route.
std::string SourceAddressTowards(const std::string& remote);

// A UDP socket for announcing: bound to `address` (an ephemeral port), broadcasts allowed, so that
// what it sends leaves through that address's interface. 0 on failure, with the Winsock error in
// *error.
using BeaconSocket = uintptr_t;
BeaconSocket OpenBeaconSocket(const std::string& address, int* error);
// One datagram to `to`:`port`; 0, or the Winsock error (the interface went away, say).
int SendBeacon(BeaconSocket s, const std::string& to, unsigned short port, std::string_view text);
void CloseBeaconSocket(BeaconSocket s);

}  // namespace win
