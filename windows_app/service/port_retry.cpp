#include "service/port_retry.h"

#include <memory>
#include <thread>

#include "core/log.h"
#include "core/state.h"

namespace {

// Connections the system holds for us before they are accepted. A flood fills any queue; a short
// one means a phone that comes during a flood waits behind a hundred strangers, not thousands
// (a phone turned away while it is full is let in by its own retry a second later).
constexpr int listenBacklog = 128;

// One attempt at the listener; `lastError` is the previous attempt's code (-1: none yet).
void tryListen(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
               std::chrono::milliseconds retryPeriod, std::function<void()> onListening, int lastError) {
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
  auto timer = std::make_shared<asio::steady_timer>(acceptor.get_executor(), retryPeriod);
  timer->async_wait([&acceptor, endpoint, retryPeriod, onListening = std::move(onListening), timer,
                     failed = ec.value()](const asio::error_code& waited) mutable {
    if (waited) return;  // the context is being stopped
    tryListen(acceptor, endpoint, retryPeriod, std::move(onListening), failed);
  });
}

}  // namespace

void listenWithRetry(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint,
                     std::chrono::milliseconds retryPeriod, std::function<void()> onListening) {
  tryListen(acceptor, endpoint, retryPeriod, std::move(onListening), -1);
}

void bindWithRetry(asio::ip::udp::socket& s, const asio::ip::udp::endpoint& endpoint,
                   std::chrono::milliseconds retryPeriod) {
  int lastError = -1;
  for (;;) {
    asio::error_code ec;
    s.open(endpoint.protocol(), ec);
    if (!ec) s.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) s.bind(endpoint, ec);
    if (ec) {
      asio::error_code ignored;
      s.close(ignored);
    }
    if (ec.value() != lastError) logServerStart(ServerPart::discovery, endpoint.port(), ec.value());
    lastError = ec.value();
    udpSocketState = ec ? portUnavailable : portBound;
    if (!ec) return;
    std::this_thread::sleep_for(retryPeriod);
  }
}
