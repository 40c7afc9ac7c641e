#include "service/connection.h"

#include "win/net.h"

void noteConnectionEnd(Connection& c, PhoneEnd why) {
  PhoneEnd none = PhoneEnd::none;
  c.endReason.compare_exchange_strong(none, why);
}

void releaseConnection(const std::shared_ptr<Connection>& c) {
  {
    std::lock_guard lock(clientsMu);
    clients.erase(c);
  }
  closeConnection(*c);
}

bool connectionClosed(Connection& c) {
  std::lock_guard lock(c.queueMu);
  return c.closed;
}

void closeConnection(Connection& c) {
  std::lock_guard lock(c.queueMu);
  if (c.closed) return;
  c.closed = true;
  c.queue.clear();
  c.queuedBytes = 0;
  // Shutting down (rather than closing) ends the network task's pending calls on the socket from
  // any thread without pulling the socket from under them; the network task closes it, under
  // queueMu too.
  interruptSocketCalls(c.socket);
}
