// One phone's connection: the record the network task, the snapshot task, the command workers
// and the consent gate share, and the few operations that end it from any task.
#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/actions.h"
#include "core/line_framer.h"
#include "core/log.h"
#include "core/state.h"
#include "core/wire.h"

// One phone connection.
//  - Lines for the phone go through its send queue, one whole line after another in queue order:
//    the task that has a line for an idle connection sends what the socket takes at once, and the
//    network task writes whatever waits. Lines never interleave, and a phone that stops reading
//    holds up nobody (nothing ever waits on its socket).
//  - Bytes from the phone are read by the network task and framed there; the commands of one
//    read are handed to a command worker, and the network task reads on only once they have all
//    run, so one phone's commands run strictly one after another in arrival order.
struct Connection {
  explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  // The network task's; a send made at once (send_queue) and closeConnection use it under queueMu.
  asio::ip::tcp::socket socket;
  asio::ip::address peer;  // the phone's address, for maxConnectionsPerPeer

  // Send queue. queueMu is a leaf lock: taken under clientsMu, never the other way round.
  std::mutex queueMu;
  std::deque<Line> queue;  // the front stays queued (and counted) until it is written
  std::size_t queuedBytes = 0;
  std::size_t frontSent = 0;  // bytes of the front line already sent
  bool writing = false;  // a write of the front line is in flight or about to start
  bool closed = false;   // nothing more is queued or written
  bool greeted = false;  // the first snapshot is queued; until then every other line is skipped
  uint64_t lastTaken = 0;  // GetTickCount64 when the phone last took all it was sent
  std::atomic<PhoneEnd> endReason{PhoneEnd::none};  // for the log; see noteConnectionEnd

  // Read side, network task only.
  LineFramer framer;
  std::array<char, 16384> readBuf;
  bool endAfterCommands = false;  // the stream ended or a line was too long
  // Bytes of a line not yet ended, counted in unfinishedBytesHeld, and when that line began to
  // arrive. Written by the network task; the accept task reads them to choose whom to drop.
  std::atomic<std::size_t> unfinishedBytes{0};
  std::atomic<std::chrono::steady_clock::time_point> unfinishedSince{};
  // The phone waits for a person's answer (service/consent_gate): what it sends is read and
  // dropped, never framed, so nothing it sent before the answer runs later. Set on the accept task
  // before the first read is asked for, cleared on the network task once the phone is let in.
  bool awaitingConsent = false;

  // Commands. `commands` and `commandsDone` are handed from the network task to a command worker
  // under the workers' lock; `session` is used by whichever task runs this connection's commands
  // (a worker, or the network task for pointer moves), never two at once, and by the network task
  // once the connection has ended.
  std::vector<IncomingCmd> commands;  // the commands of one read, in arrival order
  // Called on the worker once `commands` have run; `stop` when the connection must end (the
  // service paused meanwhile, or the quit began).
  void (*commandsDone)(const std::shared_ptr<Connection>& c, bool stop) = nullptr;
  CommandSession session;
};

// Records why `c` ends, unless a reason is recorded already: the first cause wins, and the
// failures that follow it (a read failing after a shutdown) are not the reason.
void noteConnectionEnd(Connection& c, PhoneEnd why);

// Stops the connection: nothing more is queued or written, and the socket's pending calls are
// woken so that the network task ends the connection.
void closeConnection(Connection& c);
// Whether closeConnection has stopped `c` (from any task).
bool connectionClosed(Connection& c);

// Removes `c` from clients and closes it; harmless when already done.
void releaseConnection(const std::shared_ptr<Connection>& c);
