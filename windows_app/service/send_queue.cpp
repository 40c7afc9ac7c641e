#include "service/send_queue.h"

#include <vector>

#include "core/state.h"
#include "screen/stream.h"
#include "win/net.h"
#include "win/system.h"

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
      c->frontSent = 0;
    }
  }
  if (!ec) return true;
  noteConnectionEnd(*c, PhoneEnd::writeFailed);
  // A phone that cannot be written to gets nothing more and leaves clients at once, so that
  // nobody counts it; the failed read that follows ends the connection.
  releaseConnection(c);
  std::lock_guard lock(c->queueMu);
  c->writing = false;
  return false;
}

void writeNext(const ConnectionPtr& c) {
  for (;;) {
    Line line;
    std::size_t from = 0;
    {
      std::lock_guard lock(c->queueMu);
      if (c->closed || c->queue.empty()) {
        c->writing = false;
        if (c->closed) return;
        c->lastTaken = win::GetTickCount64();
      } else {
        line = c->queue.front();
        from = c->frontSent;
      }
    }
    if (!line) {
      // The phone has room again: a stream that waited for it may go on.
      wakeScreenStreamForRoom();
      return;
    }
    asio::error_code ec;
    std::size_t sent = c->socket.write_some(asio::buffer(line->data() + from, line->size() - from), ec);
    if (ec == asio::error::would_block) {
      ec.clear();
      sent = 0;
    }
    from += sent;
    if (ec || from == line->size()) {
      if (!lineWritten(c, line, ec)) return;
      continue;
    }
    asio::async_write(c->socket, asio::buffer(line->data() + from, line->size() - from),
                      [c, line](const asio::error_code& error, std::size_t) {
                        if (lineWritten(c, line, error)) writeNext(c);
                      });
    return;
  }
}

struct Appended {
  QueueResult result;
  bool startWriter;  // the network task must be asked to write what waits
};

// Queues `line` to `c`. When nothing waits and no write is under way, the calling task sends what
// the socket takes there and then, so a snapshot or frame to a phone that keeps up costs the
// network task nothing; only a rest that found no room waits for the network task. The send is
// made under queueMu, which is also what the network task closes the socket under, so it never
// meets a closed socket or a handle that a new socket has taken over. A connection that fails the
// send is closed, and so is one whose backlog would pass sendQueueLimitBytes.
Appended appendLine(Connection& c, Line& line, bool skipWhenBusy, bool greeting = false) {
  PhoneEnd end = PhoneEnd::tooFarBehind;
  {
    std::lock_guard lock(c.queueMu);
    if (c.closed) return {QueueResult::Closed, false};
    if (greeting) c.greeted = true;
    if (!c.greeted) return {QueueResult::Skipped, false};
    if (skipWhenBusy && !c.queue.empty()) return {QueueResult::Skipped, false};
    std::size_t sent = 0;
    // A socket that is not open (a record without a peer) is left to the network task.
    if (!c.writing && c.socket.is_open()) {
      const long long n = sendWithoutWaiting(c.socket.native_handle(), line->data(), line->size());
      if (n == static_cast<long long>(line->size())) {
        c.lastTaken = win::GetTickCount64();
        return {QueueResult::Queued, false};
      }
      if (n >= 0) sent = static_cast<std::size_t>(n);
      else end = PhoneEnd::writeFailed;
    }
    if (end != PhoneEnd::writeFailed && c.queuedBytes + line->size() <= sendQueueLimitBytes) {
      c.queuedBytes += line->size();
      if (c.queue.empty()) c.frontSent = sent;
      c.queue.push_back(std::move(line));
      const bool startWriter = !c.writing;
      c.writing = true;
      return {QueueResult::Queued, startWriter};
    }
  }
  noteConnectionEnd(c, end);
  closeConnection(c);
  return {QueueResult::Closed, false};
}

// Queues `line` to one connection; one that is closed by it leaves clients at once.
QueueResult queueTo(const ConnectionPtr& c, Line line, bool skipWhenBusy, bool greeting) {
  const Appended a = appendLine(*c, line, skipWhenBusy, greeting);
  if (a.startWriter) asio::post(c->socket.get_executor(), [c] { writeNext(c); });
  if (a.result == QueueResult::Closed) {
    std::lock_guard lock(clientsMu);
    clients.erase(c);
  }
  return a.result;
}

}  // namespace

QueueResult queueLine(const ConnectionPtr& c, Line line, bool skipWhenBusy) {
  return queueTo(c, std::move(line), skipWhenBusy, /*greeting=*/false);
}

QueueResult greetPhone(const ConnectionPtr& c, Line snapshot) {
  const QueueResult result = queueTo(c, std::move(snapshot), /*skipWhenBusy=*/false, /*greeting=*/true);
  // Greeted, the phone may take frames: a stream that waits for room may go on (should the
  // greeting wait in the queue, the network task wakes the stream again once it is out).
  if (result == QueueResult::Queued) wakeScreenStreamForRoom();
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
  // The phones are sent to outside clientsMu, which admitting a phone and every command's look at
  // the pause need: a turn of sends must not hold them up.
  std::vector<ConnectionPtr> phones;
  {
    std::lock_guard lock(clientsMu);
    phones.assign(clients.begin(), clients.end());
  }
  std::vector<ConnectionPtr> toStart, dropped;
  for (const auto& c : phones) {
    Line copy = line;
    const Appended a = appendLine(*c, copy, skipWhenBusy);
    if (a.result == QueueResult::Closed) dropped.push_back(c);
    if (a.startWriter) toStart.push_back(c);
  }
  if (!dropped.empty()) {
    // A phone dropped for its backlog or a failed send leaves the set at once, so that nobody
    // counts it.
    std::lock_guard lock(clientsMu);
    for (const auto& c : dropped) clients.erase(c);
  }
  if (!toStart.empty()) {
    // One hand-over to the network task for the whole turn rather than one per phone: under Wine
    // every hand-over is a round trip through the wineserver.
    auto executor = toStart.front()->socket.get_executor();
    asio::post(executor, [toStart = std::move(toStart)] {
      for (const auto& c : toStart) writeNext(c);
    });
  }
}
