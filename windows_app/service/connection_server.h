// The TCP side of the service: phones connect on port 8765, get a snapshot at once and every
// 500 ms, and send command lines that run on their connection's reader task.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

constexpr unsigned short tcpPort = 8765;

// Lines queued for one connection but not yet written. A phone that falls this far behind is
// dropped (see queueLine).
constexpr std::size_t sendQueueLimitBytes = 2 * 1024 * 1024;

using Line = std::shared_ptr<const std::string>;

// One phone connection. Every line for the phone goes through its queue and is written by the
// connection's own writer task, so that
//  - lines never interleave: one writer writes each line whole, in queue order;
//  - a phone that stops reading holds up nobody: the broadcaster and the screen stream only
//    append to queues while they hold clientsMu, they never wait on a socket.
struct Connection {
  explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  asio::ip::tcp::socket socket;
  // Guards the queue fields. A leaf lock: taken under clientsMu, never the other way round.
  std::mutex queueMu;
  std::condition_variable queueCv;
  std::deque<Line> queue;
  std::size_t queuedBytes = 0;
  bool closed = false;
};

// Starts the discovery responder, the accept loop, the sync broadcaster and the screen stream
// loop as tasks of their own and returns at once.
void startServers();

// Accepts phones on 0.0.0.0:8765 for the life of the process; ends at once if the port cannot
// be bound.
void runConnectionAcceptLoop();
// Accepts on an already listening acceptor; returns when the acceptor has been closed.
void acceptConnections(asio::ip::tcp::acceptor& acceptor);

// The reader task of one connection: initial snapshot, then one command per line until the
// phone leaves, a line is too long or the service is paused.
void serveConnection(std::shared_ptr<Connection> c);
// Removes `c` from clients and closes it; harmless when already done.
void releaseConnection(const std::shared_ptr<Connection>& c);

// Sends a fresh snapshot to every phone every 500 ms, except while paused or while the phone
// moves the pointer.
void runSyncBroadcaster();
// One broadcaster turn after its sleep. Returns whether a snapshot was built.
bool syncBroadcastTurn();

enum class QueueResult { Queued, Skipped, Closed };

// Queues `line` (which ends with its line feed) to `c`. Skipped when `skipWhenBusy` is set and
// lines are still waiting (screen frames: a phone that is behind gets fewer frames instead of a
// growing backlog); Closed when the connection is, or has just been, closed. A connection whose backlog
// would pass sendQueueLimitBytes is closed: snapshots are state and frames are a live view, so a
// phone that far behind is better served by reconnecting and getting fresh state than by an
// unbounded queue or by silently losing lines in the middle of its stream.
QueueResult queueLine(Connection& c, Line line, bool skipWhenBusy = false);
// Queues `line` to every connection in clients, under clientsMu.
void broadcastLine(const Line& line, bool skipWhenBusy = false);

// Stops the connection: nothing more is queued, the writer ends, and the socket is shut down so
// that the reader's pending read returns.
void closeConnection(Connection& c);

// Builds a snapshot and writes it as one JSON line with its line feed. False when the snapshot
// cannot be written (a float that is not a number), then `out` is empty.
bool buildSnapshotLine(std::string& out);

int64_t getClientCount();
void toggleServicePause();
