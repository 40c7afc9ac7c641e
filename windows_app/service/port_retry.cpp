#include "service/port_retry.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "win/system.h"

TickClock::time_point TickClock::now() noexcept {
  return time_point(duration(static_cast<rep>(win::GetTickCount64())));
}

namespace {

// Connections the system holds for us before they are accepted. A flood fills any queue; a short
// one means a phone that comes during a flood waits behind a hundred strangers, not thousands
// (a phone turned away while it is full is let in by its own retry a second later).
constexpr int listenBacklog = 128;

// Counts up at every letting go and taking back: an attempt's retry made in an earlier turn does
// nothing, so a port let go of is not opened again by a retry still pending from before.
std::atomic<uint64_t> portTurn{0};

struct KeptPort {
  asio::any_io_executor executor;
  std::function<void()> letGo, open;
};
std::mutex& keptPortsMu = *new std::mutex;  // leaf: guards the two below; held only to post
std::vector<KeptPort>& keptPorts = *new std::vector<KeptPort>;
bool portsLetGo = false;

// One attempt at the listener; `lastError` is the previous attempt's code (-1: none yet).
void tryListen(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
               std::chrono::milliseconds retryPeriod, std::function<void()> onListening, int lastError, uint64_t turn) {
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(listenBacklog, ec);
  if (ec) {
    asio::error_code ignored;
    acceptor.close(ignored);  // opened anew at the next attempt
  }
  if (ec.value() != lastError) logServerStart(ServerPart::listener, endpoint.port(), ec.value());
  tcpListenerState = ec ? portUnavailable : portBound;
  if (!ec) {
    onListening();
    return;
  }
  auto timer = std::make_shared<TickTimer>(acceptor.get_executor(), retryPeriod);
  timer->async_wait([&acceptor, endpoint, retryPeriod, onListening = std::move(onListening), timer,
                     failed = ec.value(), turn](const asio::error_code& waited) mutable {
    if (waited || turn != portTurn) return;  // the context is being stopped, or the port was let go
    tryListen(acceptor, endpoint, retryPeriod, std::move(onListening), failed, turn);
  });
}

void tryBind(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& endpoint, std::chrono::milliseconds retryPeriod,
             std::function<void()> onBound, int lastError, uint64_t turn) {
  asio::error_code ec;
  s.open(endpoint.protocol(), ec);
  if (!ec) s.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) s.bind(endpoint, ec);
  if (ec) {
    asio::error_code ignored;
    s.close(ignored);
  }
  if (ec.value() != lastError) logServerStart(ServerPart::discovery, endpoint.port(), ec.value());
  udpSocketState = ec ? portUnavailable : portBound;
  if (!ec) {
    onBound();
    return;
  }
  auto timer = std::make_shared<TickTimer>(s.get_executor(), retryPeriod);
  timer->async_wait([&s, endpoint, retryPeriod, onBound = std::move(onBound), timer, failed = ec.value(),
                     turn](const asio::error_code& waited) mutable {
    if (waited || turn != portTurn) return;
    tryBind(s, endpoint, retryPeriod, std::move(onBound), failed, turn);
  });
}

}  // namespace

void listenWithRetry(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
                     std::chrono::milliseconds retryPeriod, std::function<void()> onListening) {
  tryListen(acceptor, endpoint, retryPeriod, std::move(onListening), -1, portTurn);
}

void bindWithRetry(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& endpoint,
                   std::chrono::milliseconds retryPeriod, std::function<void()> onBound) {
  tryBind(s, endpoint, retryPeriod, std::move(onBound), -1, portTurn);
}

void keepPortForSession(asio::any_io_executor executor, std::function<void()> letGo, std::function<void()> open) {
  std::lock_guard lock(keptPortsMu);
  keptPorts.push_back({std::move(executor), std::move(letGo), std::move(open)});
}

void letGoOfPorts() {
  std::lock_guard lock(keptPortsMu);
  if (portsLetGo) return;
  portsLetGo = true;
  ++portTurn;
  for (const KeptPort& p : keptPorts) asio::post(p.executor, p.letGo);
}

void takePortsBack() {
  std::lock_guard lock(keptPortsMu);
  if (!portsLetGo) return;
  portsLetGo = false;
  ++portTurn;
  for (const KeptPort& p : keptPorts) asio::post(p.executor, p.open);
}
