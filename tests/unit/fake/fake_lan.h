// The fake of win/lan.h: the PC's interfaces, the route towards an address, and beacon sockets that
// record what they send and never touch a network. Tests set the interfaces while tasks may read
// them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "win/lan.h"

// Winsock's errors as the fake gives them.
constexpr int fakeWsaNotSocket = 10038;     // WSAENOTSOCK
constexpr int fakeWsaAddrNotAvail = 10049;  // WSAEADDRNOTAVAIL

struct FakeLan {
  std::mutex mu;
  std::condition_variable changed;  // a datagram was sent
  DWORD readError = 0;              // ReadIpv4Interfaces fails with it when set
  std::vector<win::Ipv4Interface> interfaces;
  int reads = 0;  // ReadIpv4Interfaces calls
  // What SourceAddressTowards answers for an address on no interface's network: the default
  // route's source; empty, no route.
  std::string defaultRouteSource;
  struct Socket {
    std::string bound;
    bool open = true;
  };
  std::vector<Socket> sockets;  // handle n is sockets[n - 1]
  struct Sent {
    std::string from, to;
    unsigned short port;
    std::string text;
  };
  std::vector<Sent> sent;
  std::size_t sentCount = 0;  // every datagram sent, also those not kept
  bool keepSent = true;       // false: only counted (a benchmark's millions)
  std::vector<std::string> misuses;
};
extern FakeLan& fakeLan;

// No interfaces, no route, nothing sent, no socket.
void resetFakeLan();
// An up adapter of `ifType` with one address.
win::Ipv4Interface fakeInterface(const std::string& name, const std::string& address, int prefixLength,
                                 DWORD ifType = win::ifTypeEthernet, const std::string& description = "");
void setFakeInterfaces(std::vector<win::Ipv4Interface> interfaces);
// The datagrams sent so far.
std::vector<FakeLan::Sent> fakeBeaconsSent();
// Waits (up to a deadline of real time) until at least `count` datagrams were sent; false if not.
bool waitForFakeBeacons(std::size_t count);
// Beacon sockets open now.
int fakeOpenBeaconSockets();
