#include "win/net.h"

#include <iphlpapi.h>
#include <mstcpip.h>
#include <mswsock.h>
#include <netioapi.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16  // Windows 10 1703 and later; older SDK headers lack the name
#endif

void setTcpKeepAlive(asio::ip::tcp::socket::native_handle_type s, std::chrono::milliseconds silence) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(silence.count());
  values.keepaliveinterval = static_cast<ULONG>(silence.count());
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
  // The probe count is settable from Windows 10 1703 on; older systems keep their own (10).
  const DWORD probes = 9;
  setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes), sizeof probes);
}

void disableUdpConnReset(asio::ip::udp::socket::native_handle_type s) {
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

long long sendWithoutWaiting(asio::ip::tcp::socket::native_handle_type s, const char* data, std::size_t size) {
  const int n = ::send(s, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (n != SOCKET_ERROR) return n;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

void interruptSocketCalls(asio::ip::tcp::socket& s) {
  asio::error_code ec;
  s.shutdown(asio::socket_base::shutdown_both, ec);
  CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(s.native_handle())), nullptr);
}

namespace {

// Connecting a UDP socket sends nothing: it only makes the system choose the route, and with it
// the local address, towards a well-known public address.
std::string routeLocalIP() {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return "127.0.0.1";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  to.sin_addr.s_addr = htonl(0x08080808);  // 8.8.8.8
  sockaddr_in local{};
  int localSize = sizeof local;
  const bool found = ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localSize) == 0;
  ::closesocket(s);
  if (!found) return "127.0.0.1";
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) ? std::string(text) : "127.0.0.1";
}

}  // namespace

std::string getLocalIP() {
  // Each new answer costs a socket made, connected, asked and closed: under Wine eight round trips
  // through the wineserver, so one answer serves every asker for localAddressLife.
  using clock = std::chrono::steady_clock;
  static std::mutex& mu = *new std::mutex;
  static std::string& known = *new std::string;
  static clock::time_point found;
  std::lock_guard lock(mu);
  const auto now = clock::now();
  if (known.empty() || now - found >= localAddressLife) {
    known = routeLocalIP();
    found = now;
  }
  return known;
}

std::string neighbourMacAddress(const asio::ip::address_v4& ipv4) {
  MIB_IPNET_TABLE2* table = nullptr;
  if (GetIpNetTable2(AF_INET, &table) != NO_ERROR || !table) return {};
  const ULONG wanted = htonl(ipv4.to_uint());
  std::string mac;
  for (ULONG i = 0; i < table->NumEntries && mac.empty(); ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET || row.Address.Ipv4.sin_addr.s_addr != wanted) continue;
    // An entry still being resolved, or one that failed, holds no address worth naming a phone by.
    if (row.State == NlnsUnreachable || row.State == NlnsIncomplete) continue;
    if (row.PhysicalAddressLength != 6) continue;
    const UCHAR* a = row.PhysicalAddress;
    char text[18];
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    mac = text;
  }
  FreeMibTable(table);
  return mac;
}
