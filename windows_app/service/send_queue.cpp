#include "service/send_queue.h"

#include <vector>

#include "core/state.h"
#include "screen/stream.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

// Writes the send queue, one whole line after another, on the network task until it is empty.
// A line first goes out with a plain non-blocking send, which takes the common case (room in the
// socket's buffer) without the extra round trips of an overlapped write; only what finds no room
// waits in an asynchronous write, and the next line starts after it.
void writeNext(const ConnectionPtr& c);

// The end of a write: the line leaves the queue; a failed write stops the connection.
bool lineWritten(const ConnectionPtr& c, const Line& line, const asio::error_code& ec) {
  {
    std::lock_guard lock(c->queueMu);
    if (!c->queue.empty() && c->queue.front() == line) {
      c->queue.pop_front();
      c->queuedBytes -= line->size();
    }
  }
  if (!ec) return true;
  noteConnectionEnd(*c, PhoneEnd::writeFailed);
  // A phone that cannot be written to gets nothing more and leaves clients at once, so that
  // nobody counts it; the failed read that follows ends the connection.
  {
    std::lock_guard lock(clientsMu);
    clients.erase(c);
  }
  closeConnection(*c);
  std::lock_guard lock(c->queueMu);
  c->writing = false;
  return false;
}

void writeNext(const ConnectionPtr& c) {
  for (;;) {
    Line line;
    {
      std::lock_guard lock(c->queueMu);
      if (c->closed || c->queue.empty()) {
        c->writing = false;
        if (c->closed) return;
        c->lastTaken = std::chrono::steady_clock::now();
      } else {
        line = c->queue.front();
      }
    }
    if (!line) {
      // The phone has room again: a stream that waited for it may go on.
      wakeScreenStream();
      return;
    }
    asio::error_code ec;
    std::size_t sent = c->socket.write_some(asio::buffer(*line), ec);
    if (ec == asio::error::would_block) {
      ec.clear();
      sent = 0;
    }
    if (ec || sent == line->size()) {
      if (!lineWritten(c, line, ec)) return;
      continue;
    }
    asio::async_write(c->socket, asio::buffer(line->data() + sent, line->size() - sent),
                      [c, line](const asio::error_code& error, std::size_t) {
                        if (lineWritten(c, line, error)) writeNext(c);
                      });
    return;
  }
}

// Appends `line` to the queue. Sets `startWriter` when the network task must be asked to write
// (no write was under way).
QueueResult appendLine(Connection& c, Line& line, bool skipWhenBusy, bool& startWriter, bool greeting = false) {
  startWriter = false;
  {
    std::lock_guard lock(c.queueMu);
    if (c.closed) return QueueResult::Closed;
    if (greeting) c.greeted = true;
    if (!c.greeted) return QueueResult::Skipped;
    if (skipWhenBusy && !c.queue.empty()) return QueueResult::Skipped;
    if (c.queuedBytes + line->size() <= sendQueueLimitBytes) {
      c.queuedBytes += line->size();
      c.queue.push_back(std::move(line));
      startWriter = !c.writing;
      c.writing = true;
      return QueueResult::Queued;
    }
  }
  noteConnectionEnd(c, PhoneEnd::tooFarBehind);
  closeConnection(c);
  return QueueResult::Closed;
}

}  // namespace

QueueResult queueLine(const ConnectionPtr& c, Line line, bool skipWhenBusy) {
  bool startWriter;
  const QueueResult result = appendLine(*c, line, skipWhenBusy, startWriter);
  if (startWriter) asio::post(c->socket.get_executor(), [c] { writeNext(c); });
  return result;
}

QueueResult greetPhone(const ConnectionPtr& c, Line snapshot) {
  bool startWriter;
  const QueueResult result = appendLine(*c, snapshot, false, startWriter, /*greeting=*/true);
  if (startWriter) asio::post(c->socket.get_executor(), [c] { writeNext(c); });
  return result;
}

bool phoneHasRoom() {
  std::lock_guard lock(clientsMu);
  if (servicePaused) return false;
  for (const auto& c : clients) {
    std::lock_guard queueLock(c->queueMu);
    if (c->greeted && !c->closed && c->queue.empty()) return true;
  }
  return false;
}

void broadcastLine(const Line& line, bool skipWhenBusy) {
  // One hand-over to the network task for the whole turn rather than one per phone: under Wine
  // every hand-over is a round trip through the wineserver.
  std::vector<ConnectionPtr> toStart;
  std::lock_guard lock(clientsMu);
  for (auto it = clients.begin(); it != clients.end();) {
    Line copy = line;
    bool startWriter;
    // A phone dropped for its backlog leaves the set at once, so that nobody counts it.
    if (appendLine(**it, copy, skipWhenBusy, startWriter) == QueueResult::Closed) {
      it = clients.erase(it);
      continue;
    }
    if (startWriter) toStart.push_back(*it);
    ++it;
  }
  if (!toStart.empty()) {
    auto executor = toStart.front()->socket.get_executor();
    asio::post(executor, [toStart = std::move(toStart)] {
      for (const auto& c : toStart) writeNext(c);
    });
  }
}

