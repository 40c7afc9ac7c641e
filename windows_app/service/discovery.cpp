#include "service/discovery.h"

#include <array>
#include <memory>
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
  asio::io_context io(1);
  const auto keepRunning = asio::make_work_guard(io);
  asio::ip::udp::socket s(io);
  // Another program may hold the port: it is tried again until that program lets go. Meanwhile
  // phones can still connect by address.
  const auto open = [&s] {
    bindWithRetry(s, {asio::ip::address_v4::any(), discoveryPort}, portRetryPeriod, [&s] {
      disableUdpConnReset(s.native_handle());
      answerDiscoveryRequests(s);
    });
  };
  keepPortForSession(
      io.get_executor(),
      [&s] {
        asio::error_code ignored;
        s.close(ignored);
        udpSocketState = portNotYetTried;
      },
      open);
  open();
  // Without the beacon's task phones still find the PC by asking.
  startTask([&s] { runDiscoveryBeacon(s); });
  io.run();
}

void answerDiscoveryRequests(asio::ip::udp::socket& s) {
  struct Received {
    std::array<char, 1024> buf;
    asio::ip::udp::endpoint sender;
  };
  auto r = std::make_shared<Received>();
  s.async_receive_from(asio::buffer(r->buf), r->sender, [&s, r](const asio::error_code& ec, std::size_t n) {
    // Closed: let go of (a disconnected session), or the process ends. A receive cancelled by a
    // close that comes in after the port was opened again must not start a second chain.
    if (ec == asio::error::operation_aborted || !s.is_open()) return;
    if (!ec) {
      if (const auto reply = discoveryAnswer(std::string_view(r->buf.data(), n))) {
        asio::error_code ignored;
        s.send_to(asio::buffer(*reply), r->sender, 0, ignored);
      }
    }
    answerDiscoveryRequests(s);  // a failed receive is retried at once
  });
}

void runDiscoveryBeacon(asio::ip::udp::socket& s) {
  const asio::ip::udp::endpoint everyone(asio::ip::address_v4::broadcast(), discoveryPort);
  for (;;) {
    std::this_thread::sleep_for(beaconPeriod);
    // On the responder's task, which owns the socket and may have let it go meanwhile.
    asio::post(s.get_executor(), [&s, everyone] {
      if (s.is_open()) discoveryBeaconTurn(s, everyone);
    });
  }
}

bool discoveryBeaconTurn(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& to) {
  if (isServicePaused()) return false;
  asio::error_code ec;
  s.send_to(asio::buffer(discoveryReply(getLocalIP())), to, 0, ec);
  logServerStart(ServerPart::beacon, discoveryPort, ec.value());
  return true;
}
