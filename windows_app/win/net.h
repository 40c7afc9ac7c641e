// Socket options that only the platform knows how to set.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <string>

// How long an answer of getLocalIP is reused: the tray's refresh, the beacon and each discovery
// reply ask several times a second between them, and an address that changes (another network
// joined) still shows within this time. (Kept here, not with the service's other clocks in
// core/clocks.h: the Windows layer sits below core.)
inline constexpr std::chrono::seconds localAddressLife{5};

// The address phones reach this PC at: its IPv4 address on the network that carries the default
// route, "127.0.0.1" when there is none. Answers younger than localAddressLife are reused.
std::string getLocalIP();

// The hardware address the system's neighbour table (its ARP cache) holds for `ipv4`, as
// "aa-bb-cc-dd-ee-ff"; empty when the table has no usable entry (loopback, a peer behind a router,
// an entry still being resolved) or cannot be read. Only reads the table: nothing is sent, so it
// never waits on the network.
std::string neighbourMacAddress(const asio::ip::address_v4& ipv4);

// Keep-alive on an accepted phone connection: first probe after `silence` without traffic, then
// one every `silence`, give up after 9 unanswered probes where the system lets the count be set.
// A phone that vanished (out of range, battery empty) is then detected and its reader ends.
void setTcpKeepAlive(asio::ip::tcp::socket::native_handle_type s, std::chrono::milliseconds silence);

// Stops a UDP socket from reporting an unreachable peer port as a receive error (on Windows,
// SIO_UDP_CONNRESET off). A reply to a phone that has already closed its port must not break
// the socket that every later request arrives on.
void disableUdpConnReset(asio::ip::udp::socket::native_handle_type s);

// One send on a connected, non-blocking TCP socket: the number of bytes the system took (0 when its
// buffer is full), or -1 when the connection is broken. Never waits.
long long sendWithoutWaiting(asio::ip::tcp::socket::native_handle_type s, const char* data, std::size_t size);

// Shuts the connection down both ways and makes the calls pending on it in other threads return,
// without closing it (that would pull the socket from under those threads). Shutting a socket
// down wakes them on Linux (and so under Wine); Windows only promises it for closing, so there the
// pending calls are cancelled too, and they end with ERROR_OPERATION_ABORTED (asio's
// operation_aborted).
void interruptSocketCalls(asio::ip::tcp::socket& s);
