#include "service/connection_server.h"

#include <array>
#include <system_error>
#include <chrono>
#include <thread>

#include "commands/dispatch.h"
#include "screen/stream.h"
#include "service/discovery.h"
#include "service/state.h"
#include "service/sync_packet.h"
#include "service/wire.h"
#include "shell/control_window.h"
#include "win/net.h"

namespace {

// Writes the connection's queue to its socket, one whole line after another, until the
// connection is closed or a write fails. Holds its own reference, so the socket lives until
// both this task and the reader are done with it.
void runConnectionWriter(std::shared_ptr<Connection> c) {
  for (;;) {
    Line line;
    {
      std::unique_lock lock(c->queueMu);
      c->queueCv.wait(lock, [&] { return c->closed || !c->queue.empty(); });
      if (c->closed) return;
      line = c->queue.front();  // stays queued (and counted) until written
    }
    asio::error_code ec;
    asio::write(c->socket, asio::buffer(*line), ec);
    {
      std::lock_guard lock(c->queueMu);
      if (!c->queue.empty() && c->queue.front() == line) {
        c->queue.pop_front();
        c->queuedBytes -= line->size();
      }
    }
    if (ec) {
      // A phone that cannot be written to gets nothing more; its reader ends on the broken
      // connection and finishes the clean-up.
      {
        std::lock_guard lock(clientsMu);
        clients.erase(c);
      }
      closeConnection(*c);
      return;
    }
  }
}

// Handles one framed line on the reader task. Returns false when the reader must stop.
bool handleLine(std::string_view line) {
  {
    std::lock_guard lock(clientsMu);
    if (servicePaused) return false;
  }
  if (line.empty()) return true;
  if (auto cmd = parseIncomingCmd(line)) handleCommand(*cmd);
  return true;
}

}  // namespace

void startServers() {
  std::thread(runDiscoveryResponder).detach();
  std::thread(runConnectionAcceptLoop).detach();
  std::thread(runSyncBroadcaster).detach();
  std::thread(runScreenStreamLoop).detach();
}

void runConnectionAcceptLoop() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  asio::error_code ec;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), tcpPort);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return;  // port taken: the rest of the service runs on without phones
  acceptConnections(acceptor);
}

void acceptConnections(asio::ip::tcp::acceptor& acceptor) {
  for (;;) {
    asio::error_code ec;
    asio::ip::tcp::socket socket = acceptor.accept(ec);
    if (ec) {
      if (!acceptor.is_open()) return;
      continue;  // a failed accept is retried at once
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    setTcpKeepAlive(socket.native_handle());

    auto c = std::make_shared<Connection>(std::move(socket));
    {
      std::lock_guard lock(clientsMu);
      if (servicePaused) {
        c->socket.close(ec);  // before any byte is sent
        continue;
      }
      clients.insert(c);
    }
    try {
      std::thread(runConnectionWriter, c).detach();
      std::thread(serveConnection, c).detach();
    } catch (const std::system_error&) {
      // Out of threads: this phone is turned away, the service and the other phones carry on.
      releaseConnection(c);
    }
  }
}

void serveConnection(std::shared_ptr<Connection> c) {
  {
    std::string snapshot;
    if (buildSnapshotLine(snapshot)) queueLine(*c, std::make_shared<const std::string>(std::move(snapshot)));
  }

  LineFramer framer;
  std::array<char, 16384> buf;
  for (bool reading = true; reading;) {
    std::string_view line;
    LineStatus status;
    while ((status = nextLine(framer, line)) == LineStatus::Line) {
      if (!handleLine(line)) {
        reading = false;
        break;
      }
    }
    if (!reading || status == LineStatus::TooLong) break;

    asio::error_code ec;
    const std::size_t n = c->socket.read_some(asio::buffer(buf), ec);
    if (ec) {
      // The last line before the phone closed counts even without its line feed.
      if (ec == asio::error::eof && finishLine(framer, line) == LineStatus::Line) handleLine(line);
      break;
    }
    appendBytes(framer, std::string_view(buf.data(), n));
  }
  releaseConnection(c);
}

void releaseConnection(const std::shared_ptr<Connection>& c) {
  {
    std::lock_guard lock(clientsMu);
    clients.erase(c);
  }
  closeConnection(*c);
}

void closeConnection(Connection& c) {
  {
    std::lock_guard lock(c.queueMu);
    if (c.closed) return;
    c.closed = true;
    c.queue.clear();
    c.queuedBytes = 0;
  }
  c.queueCv.notify_all();
  // Shutting down (rather than closing) wakes the reader's and the writer's pending calls
  // without pulling the socket from under them; the socket itself is closed when the last of
  // the two tasks lets go of the connection.
  asio::error_code ec;
  c.socket.shutdown(asio::socket_base::shutdown_both, ec);
  interruptSocketCalls(c.socket.native_handle());
}

QueueResult queueLine(Connection& c, Line line, bool skipWhenBusy) {
  {
    std::lock_guard lock(c.queueMu);
    if (c.closed) return QueueResult::Closed;
    if (skipWhenBusy && !c.queue.empty()) return QueueResult::Skipped;
    if (c.queuedBytes + line->size() <= sendQueueLimitBytes) {
      c.queuedBytes += line->size();
      c.queue.push_back(std::move(line));
      c.queueCv.notify_one();
      return QueueResult::Queued;
    }
  }
  closeConnection(c);
  return QueueResult::Closed;
}

void broadcastLine(const Line& line, bool skipWhenBusy) {
  std::lock_guard lock(clientsMu);
  for (auto it = clients.begin(); it != clients.end();) {
    // A phone dropped for its backlog leaves the set at once, so that nobody counts it.
    if (queueLine(**it, line, skipWhenBusy) == QueueResult::Closed)
      it = clients.erase(it);
    else
      ++it;
  }
}

bool buildSnapshotLine(std::string& out) {
  out.clear();
  if (!appendSyncPacketJson(out, buildSyncPacket())) {
    out.clear();
    return false;
  }
  out += '\n';
  return true;
}

void runSyncBroadcaster() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    syncBroadcastTurn();
  }
}

bool syncBroadcastTurn() {
  {
    std::lock_guard lock(clientsMu);
    if (servicePaused) return false;
  }
  // While the phone streams pointer moves, snapshot building stays out of the way.
  if (unixMs() - lastMouseMoveMs < 450) return false;
  std::string line;
  if (buildSnapshotLine(line)) broadcastLine(std::make_shared<const std::string>(std::move(line)));
  return true;
}

int64_t getClientCount() {
  std::lock_guard lock(clientsMu);
  return static_cast<int64_t>(clients.size());
}

void toggleServicePause() {
  {
    std::lock_guard lock(clientsMu);
    servicePaused = !servicePaused;
    if (servicePaused) {
      for (const auto& c : clients) closeConnection(*c);
      clients.clear();
    }
  }
  refreshControlWindowUI();
}
