#include "service/discovery.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/clocks.h"
#include "core/local_networks.h"
#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "service/port_retry.h"
#include "win/lan.h"
#include "win/net.h"
#include "win/pipe_process.h"
#include "win/sleep.h"

namespace {

constexpr const char* limitedBroadcast = "255.255.255.255";

// The beacon sockets, one per announced LAN's address; the beacon task's alone.
struct KeptSocket {
  std::string address;
  win::BeaconSocket socket;
};
std::vector<KeptSocket>& beaconSockets = *new std::vector<KeptSocket>;  // never destroyed: the task outlives exit

// Closes the sockets of addresses no longer announced and opens one for each new LAN (one that
// cannot be opened now is tried again next turn).
void keepSocketsFor(const std::vector<LanAddress>& lans) {
  std::erase_if(beaconSockets, [&](const KeptSocket& k) {
    const bool announced = std::any_of(lans.begin(), lans.end(), [&](const LanAddress& l) { return l.address == k.address; });
    if (!announced) win::CloseBeaconSocket(k.socket);
    return !announced;
  });
  for (const LanAddress& lan : lans) {
    if (std::any_of(beaconSockets.begin(), beaconSockets.end(), [&](const KeptSocket& k) { return k.address == lan.address; }))
      continue;
    int error = 0;
    if (const win::BeaconSocket s = win::OpenBeaconSocket(lan.address, &error)) beaconSockets.push_back({lan.address, s});
  }
}

win::BeaconSocket socketFor(const std::string& address) {
  for (const KeptSocket& k : beaconSockets)
    if (k.address == address) return k.socket;
  return 0;
}

void closeSocketFor(const std::string& address) {
  std::erase_if(beaconSockets, [&](const KeptSocket& k) {
    if (k.address != address) return false;
    win::CloseBeaconSocket(k.socket);
    return true;
  });
}

}  // namespace

std::optional<std::string> discoveryAnswer(std::string_view datagram, const std::string& sender) {
  if (isServicePaused() || !isDiscoveryRequest(datagram)) return std::nullopt;
  return discoveryReply(addressForPhone(currentLans(), sender, getLocalIP()));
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
  // Without the beacon's task phones still find the PC by asking. The beacon never touches the
  // responder's socket, which this task alone opens and closes; with no LAN to send from it
  // broadcasts from a socket of its own.
  startTask([] {
    asio::io_context beaconIo;
    asio::ip::udp::socket own(beaconIo);
    asio::error_code ec;
    own.open(asio::ip::udp::v4(), ec);
    if (!ec) own.set_option(asio::socket_base::broadcast(true), ec);
    runDiscoveryBeacon(own, asio::ip::udp::endpoint(asio::ip::address_v4::broadcast(), discoveryPort));
  });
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
      if (const auto reply = discoveryAnswer(std::string_view(r->buf.data(), n), r->sender.address().to_string())) {
        asio::error_code ignored;
        s.send_to(asio::buffer(*reply), r->sender, 0, ignored);
      }
    }
    answerDiscoveryRequests(s);  // a failed receive is retried at once
  });
}

void runDiscoveryBeacon(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& fallback,
                        const std::atomic<bool>* stop) {
  const HANDLE wake = announceWakeEvent();
  const auto period = static_cast<DWORD>(std::chrono::milliseconds(beaconPeriod).count());
  for (;;) {
    if (wake)
      win::WaitForSingleObject(wake, period);
    else
      win::Sleep(period);  // without the event a resume waits for the next turn
    if (stop && *stop) return;
    discoveryBeaconTurn(s, fallback);
  }
}

bool discoveryBeaconTurn(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& fallback) {
  // A disconnected session has let go of its ports for the copy of the user who has the screen,
  // which announces the PC itself.
  if (isServicePaused() || sessionDisconnected) return false;
  const std::vector<LanAddress> lans = currentLans();
  keepSocketsFor(lans);
  if (lans.empty()) {
    asio::error_code ec;
    s.send_to(asio::buffer(discoveryReply(getLocalIP())), fallback, 0, ec);
    logServerStart(ServerPart::beacon, discoveryPort, ec.value());
    return true;
  }
  int firstError = 0;
  bool lost = false;
  for (const LanAddress& lan : lans) {
    const win::BeaconSocket socket = socketFor(lan.address);
    if (!socket) continue;
    const std::string beacon = discoveryReply(lan.address);
    int error = lan.broadcast.empty() ? 0 : win::SendBeacon(socket, lan.broadcast, discoveryPort, beacon);
    if (const int e = win::SendBeacon(socket, limitedBroadcast, discoveryPort, beacon); !error) error = e;
    if (!error) continue;
    // The address may have gone with its interface: a fresh socket, and a fresh list, next turn.
    if (!firstError) firstError = error;
    closeSocketFor(lan.address);
    lost = true;
  }
  if (lost) noteAddressChange();
  logServerStart(ServerPart::beacon, discoveryPort, firstError);
  return true;
}
