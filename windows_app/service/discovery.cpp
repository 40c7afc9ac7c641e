#include "service/discovery.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/clocks.h"
#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "service/port_retry.h"
#include "win/net.h"

std::optional<std::string> discoveryAnswer(std::string_view datagram) {
  if (isServicePaused() || !isDiscoveryRequest(datagram)) return std::nullopt;
  return discoveryReply(getLocalIP());
}

void runDiscoveryResponder() {
  asio::io_context io;
  asio::ip::udp::socket s(io);
  // Another program may hold the port: it is tried again until that program lets go. Meanwhile
  // phones can still connect by address.
  bindWithRetry(s, {asio::ip::address_v4::any(), discoveryPort}, portRetryPeriod);
  disableUdpConnReset(s.native_handle());
  // Without the beacon's task phones still find the PC by asking.
  startTask([&s] { runDiscoveryBeacon(s); });
  answerDiscoveryRequests(s);
}

void answerDiscoveryRequests(asio::ip::udp::socket& s) {
  std::array<char, 1024> buf;
  for (;;) {
    asio::ip::udp::endpoint sender;
    asio::error_code ec;
    const std::size_t n = s.receive_from(asio::buffer(buf), sender, 0, ec);
    if (ec) {
      if (!s.is_open()) return;
      continue;  // a failed receive is retried at once
    }
    if (const auto reply = discoveryAnswer(std::string_view(buf.data(), n))) s.send_to(asio::buffer(*reply), sender, 0, ec);
  }
}

void runDiscoveryBeacon(asio::ip::udp::socket& s) {
  const asio::ip::udp::endpoint everyone(asio::ip::address_v4::broadcast(), discoveryPort);
  for (;;) {
    std::this_thread::sleep_for(beaconPeriod);
    discoveryBeaconTurn(s, everyone);
  }
}

bool discoveryBeaconTurn(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& to) {
  if (isServicePaused()) return false;
  asio::error_code ec;
  s.send_to(asio::buffer(discoveryReply(getLocalIP())), to, 0, ec);
  logServerStart(ServerPart::beacon, discoveryPort, ec.value());
  return true;
}
