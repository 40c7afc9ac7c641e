#include "service/reading.h"

#include <algorithm>
#include <new>
#include <optional>

#include "core/command_reader.h"
#include "core/state.h"
#include "service/command_workers.h"
#include "service/connection_bounds.h"
#include "service/consent_gate.h"
#include "service/dispatch.h"
#include "service/send_queue.h"

std::atomic<int> connectionsUnfinished{0};

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

void startRead(const ConnectionPtr& c);

// The end of a connection, on the network task: it leaves clients and is closed, and what its
// phone left pressed is let go. Runs once the connection's commands have all run.
void finishConnection(const ConnectionPtr& c) {
  unfinishedBytesHeld -= c->unfinishedBytes;
  c->unfinishedBytes = 0;
  logPhoneEnded(c->peer, c->endReason);
  releaseConnection(c);
  leaveConsentLine(c);
  {
    // Under queueMu, so that a closeConnection from another task never meets the socket half
    // closed, or a handle value that a new socket has taken over.
    std::lock_guard lock(c->queueMu);
    asio::error_code ec;
    c->socket.close(ec);
  }
  setCommandSession(&c->session);
  endCommandSession();
  setCommandSession(nullptr);
  --connectionsUnfinished;
}

// Once a batch has run, on the network task: reads on, or ends the connection.
void afterCommands(const ConnectionPtr& c, bool stop) {
  if (stop) noteConnectionEnd(*c, PhoneEnd::paused);
  if (stop || c->endAfterCommands)
    finishConnection(c);
  else
    startRead(c);
}

// A command worker has run a batch: the network task takes over again.
void afterCommandsOnWorker(const ConnectionPtr& c, bool stop) {
  asio::post(c->socket.get_executor(), [c, stop] { afterCommands(c, stop); });
}

// Frames what one read brought into `batch`. Sets endAfterCommands when the stream ended or a
// line was too long.
void frameCommands(const ConnectionPtr& c, const asio::error_code& ec, std::size_t n, std::vector<IncomingCmd>& batch) {
  std::string_view line;
  LineStatus status = LineStatus::NeedMore;
  if (!ec) {
    appendBytes(c->framer, std::string_view(c->readBuf.data(), n));
    status = nextLine(c->framer, line);
  } else if (ec == asio::error::eof) {
    // The last line before the phone closed counts even without its line feed.
    status = finishLine(c->framer, line);
  }
  for (; status == LineStatus::Line; status = ec ? finishLine(c->framer, line) : nextLine(c->framer, line)) {
    if (isServicePaused()) {
      noteConnectionEnd(*c, PhoneEnd::paused);
      batch.clear();
      c->endAfterCommands = true;
      break;
    }
    if (auto cmd = line.empty() ? std::nullopt : parseIncomingCmd(line)) batch.push_back(std::move(*cmd));
  }
  if (ec) noteConnectionEnd(*c, ec == asio::error::eof ? PhoneEnd::closedByPhone : PhoneEnd::connectionLost);
  if (status == LineStatus::TooLong) noteConnectionEnd(*c, PhoneEnd::lineTooLong);
  if (ec || status == LineStatus::TooLong) c->endAfterCommands = true;
}

// Frames what one read brought and runs its commands, then reads on or ends the connection.
// An empty line or one that is not a command is skipped; a line that arrives while the service
// is paused is dropped and ends the connection.
void onRead(const ConnectionPtr& c, const asio::error_code& ec, std::size_t n, bool startedWhileHeld) {
  // A read begun before anybody said yes brings what the phone sent while it waited, even when the
  // answer came before this handler ran: dropped, never kept to run later. Letting the phone in
  // cancels the read it finds waiting, so what the phone sends after its greeting is read afresh.
  const bool cancelledByTheAnswer = ec == asio::error::operation_aborted && !connectionClosed(*c);
  if (startedWhileHeld && (!ec || cancelledByTheAnswer)) {
    startRead(c);
    return;
  }
  std::vector<IncomingCmd> batch;
  try {
    frameCommands(c, ec, n, batch);
    holdUnfinishedBytes(c);
  } catch (const std::bad_alloc&) {
    // What a phone sends can ask for memory the PC does not have: that phone goes, nobody else.
    batch.clear();
    c->framer = LineFramer{};
    c->endAfterCommands = true;
    holdUnfinishedBytes(c);
  }
  if (connectionClosed(*c)) batch.clear();  // dropped for a bound just now: what it sent goes with it

  if (!batch.empty() && std::all_of(batch.begin(), batch.end(),
                                     [](const IncomingCmd& cmd) { return isQuickAction(cmd.Action); })) {
    // Pointer moves and their kind run here at once: a hand-over to a worker and back would cost
    // each move two task switches, under Wine each a round trip through the wineserver.
    afterCommands(c, runCommands(c, batch));
    return;
  }
  if (!batch.empty()) {
    if (!handToCommandWorker(c, batch, afterCommandsOnWorker)) {
      noteConnectionEnd(*c, PhoneEnd::noWorker);
      finishConnection(c);
    }
    return;  // the worker has the network task read on when the batch has run
  }
  if (c->endAfterCommands)
    finishConnection(c);
  else
    startRead(c);
}

void startRead(const ConnectionPtr& c) {
  c->socket.async_read_some(asio::buffer(c->readBuf),
                            [c, held = c->awaitingConsent](const asio::error_code& ec, std::size_t n) {
                              onRead(c, ec, n, held);
                            });
}

}  // namespace

void readOnNetworkTask(const ConnectionPtr& c) {
  asio::post(c->socket.get_executor(), [c] { startRead(c); });
}
