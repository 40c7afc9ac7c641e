#include "win/net.h"

#include <mstcpip.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16  // Windows 10 1703 and later; older SDK headers lack the name
#endif

void setTcpKeepAlive(asio::ip::tcp::socket::native_handle_type s) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = 15000;
  values.keepaliveinterval = 15000;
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

void interruptSocketCalls(asio::ip::tcp::socket::native_handle_type s) {
  CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(s)), nullptr);
}
