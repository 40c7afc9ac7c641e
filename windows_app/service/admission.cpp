#include "service/admission.h"

#include <memory>
#include <optional>

#include "core/clocks.h"
#include "core/log.h"
#include "core/ports.h"
#include "core/state.h"
#include "service/connection_bounds.h"
#include "service/consent_gate.h"
#include "service/port_retry.h"
#include "service/reading.h"
#include "service/snapshots.h"
#include "win/net.h"
#include "win/system.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

// Takes a new connection into clients unless the service is paused or its peer already holds
// maxConnectionsPerPeer connections; then it is closed before any byte is sent. At the connection
// bound, connectionToDrop makes room or the newcomer goes. On the accept task: the connection's
// reads start on the network task.
void admit(ConnectionPtr c, const asio::ip::address& peer) {
  asio::error_code ec;
  c->socket.set_option(asio::ip::tcp::no_delay(true), ec);
  c->socket.non_blocking(true, ec);  // a send's first try never waits
  setTcpKeepAlive(c->socket.native_handle(), phoneSilenceProbe);
  c->peer = peer;
  std::optional<PhoneRefusal> refused;
  {
    std::lock_guard lock(clientsMu);
    std::size_t fromPeer = 0;
    for (const auto& other : clients) fromPeer += other->peer == c->peer;
    ConnectionPtr victim;
    if (!servicePaused && fromPeer < maxConnectionsPerPeer && clients.size() >= connectionLimit)
      victim = connectionToDrop(/*idleToo=*/true);
    if (servicePaused)
      refused = PhoneRefusal::paused;
    else if (fromPeer >= maxConnectionsPerPeer)
      refused = PhoneRefusal::tooManyFromPeer;
    else if (clients.size() >= connectionLimit && !victim)
      refused = PhoneRefusal::tooManyInAll;
    if (!refused) {
      if (victim) {
        noteConnectionEnd(*victim, PhoneEnd::madeRoom);
        clients.erase(victim);
        closeConnection(*victim);
      }
      c->lastTaken = win::GetTickCount64();
      clients.insert(c);
      ++connectionsUnfinished;
    }
  }
  if (refused) {
    logPhoneRefused(c->peer, *refused);  // first, so the line precedes whatever the phone does next
    c->socket.close(ec);                  // never in clients, so no other task knows it
    return;
  }
  logPhoneConnected(c->peer);
  // Held for a person's answer, or already turned away: its reads end or drop what it sends.
  // Otherwise the first snapshot is built on the snapshot task, so that the network task never
  // waits for one.
  if (admitThroughConsent(c)) greetWhenReady(c);
  readOnNetworkTask(c);
}

}  // namespace

void startAccept(asio::ip::tcp::acceptor& acceptor, asio::io_context& network) {
  // The phone's address comes with the accept (on Windows out of AcceptEx's own buffer), which
  // spares asking the system for it once more.
  auto peer = std::make_shared<asio::ip::tcp::endpoint>();
  acceptor.async_accept(network, *peer,
                        [&acceptor, &network, peer](const asio::error_code& ec, asio::ip::tcp::socket socket) {
                          // Closed (the port let go of), or an accept cancelled by a close that
                          // came in after the port was opened again, whose own chain accepts.
                          if (!acceptor.is_open() || ec == asio::error::operation_aborted) return;
                          // A failed accept is retried at once.
                          if (!ec) admit(std::make_shared<Connection>(std::move(socket)), peer->address());
                          startAccept(acceptor, network);
                        });
}

void runAcceptTask(asio::io_context& network) {
  asio::io_context io(1);
  const auto keepRunning = asio::make_work_guard(io);
  asio::ip::tcp::acceptor acceptor(io);
  const auto open = [&acceptor, &network] {
    listenWithRetry(acceptor, {asio::ip::address_v4::any(), phonePort}, portRetryPeriod,
                    [&acceptor, &network] { startAccept(acceptor, network); });
  };
  keepPortForSession(
      io.get_executor(),
      [&acceptor] {
        asio::error_code ignored;
        acceptor.close(ignored);
        tcpListenerState = portNotYetTried;
      },
      open);
  open();
  io.run();
}
