#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "fake/fake_win.h"
#include "win/net.h"

FakeNet& fakeNet = *new FakeNet;  // never destroyed: tasks may call in as the process exits
FakeShell& fakeShell = *new FakeShell;  // never destroyed: tasks may call in as the process exits

void setFakeLocalIP(const std::string& ip) {
  std::lock_guard lock(fakeNet.mu);
  fakeNet.localIP = ip;
}

void setFakeNeighbour(const std::string& ip, const std::string& mac) {
  std::lock_guard lock(fakeNet.mu);
  if (mac.empty())
    fakeNet.neighbours.erase(ip);
  else
    fakeNet.neighbours[ip] = mac;
}

std::string neighbourMacAddress(const asio::ip::address_v4& ipv4) {
  ++fakeNet.neighbourLookups;
  std::lock_guard lock(fakeNet.mu);
  const auto it = fakeNet.neighbours.find(ipv4.to_string());
  return it == fakeNet.neighbours.end() ? std::string() : it->second;
}

std::string getLocalIP() {
  std::lock_guard lock(fakeNet.mu);
  return fakeNet.localIP;
}

// What the Windows layer asks of the socket, in the native system's terms, so that a test reads
// the options back from the socket the program set them on.
void setTcpKeepAlive(asio::ip::tcp::socket::native_handle_type s, std::chrono::milliseconds silence) {
  const int on = 1, probes = 9;
  const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silence).count());
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
  setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void disableUdpConnReset(asio::ip::udp::socket::native_handle_type) { ++fakeNet.connResetDisabled; }

// The socket's own blocking mode decides, as FIONBIO does on Windows (asio keeps the sockets it
// waits on non-blocking).
long long sendWithoutWaiting(asio::ip::tcp::socket::native_handle_type s, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// As on Windows, where a shutdown leaves an overlapped read pending and CancelIoEx ends it with
// ERROR_OPERATION_ABORTED ("CancelIoEx function", learn.microsoft.com): the pending calls end
// cancelled, before the shutdown that the phone sees. Only this call shuts a phone's socket down,
// so a close that forgets it leaves the network task's read pending, as Windows would.
void interruptSocketCalls(asio::ip::tcp::socket& s) {
  ++fakeNet.socketCancels;
  asio::error_code ec;
  s.cancel(ec);
  s.shutdown(asio::socket_base::shutdown_both, ec);
}
