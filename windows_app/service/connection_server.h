// The TCP side of the service: phones connect on port 8765, get a snapshot at once and every
// 500 ms, and send command lines that run one after another in the order they came.
//
// One network task reads and writes every phone's socket with asynchronous calls, so that a
// connected phone costs a few kilobytes rather than a thread: under Wine every new thread costs
// about a megabyte, because Wine clears 960 KiB of each new thread's stack when the thread starts.
// An accept task admits phones; a snapshot task builds their snapshots and, like the stream, sends
// a line at once to a phone whose queue is empty. Pointer moves run on the network task; other
// commands block (key chords sleep between key events), so they run on a pool of command workers,
// one worker at a time for each phone.
#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "core/task.h"
#include "core/wire.h"
#include "service/connection.h"
#include "service/send_queue.h"

constexpr unsigned short tcpPort = 8765;

// Connections one peer address may hold at once. A further connection from that address is
// closed at once, before any byte is sent: a phone needs one, a phone that reconnects while its
// old connection is not yet noticed dead a few, and a device that opens connections by the
// hundred cannot take threads and memory from the PC or lock the other phones out.
constexpr std::size_t maxConnectionsPerPeer = 64;

// Fills in serviceCalls with this file's functions, for the families below the service.
void connectServiceCalls();

// Starts the network task (which starts the accept task), the snapshot task, the discovery
// responder and the screen stream loop as tasks of their own and returns at once. False when not
// even the network task could start.
bool startServers();

// The network task: does every connection's reading and writing, for the life of the process,
// and starts the accept task, which listens on 0.0.0.0:8765 (tried again every 5 s while another
// program holds the port) and admits phones. The network task builds no snapshot and admits
// nobody: it only moves bytes, so a phone's pointer moves never wait behind a snapshot being built
// or a crowd of phones coming in.
void runConnectionAcceptLoop();
// Runs the accept task on an already listening acceptor and its io_context (this task), with a
// network task and a snapshot task of its own that greets new phones (no periodic snapshots:
// tests and benchmarks take those turns themselves); returns when the acceptor's context runs out
// of work.
void acceptConnections(asio::ip::tcp::acceptor& acceptor);

// The snapshot task: builds the first snapshot of every new phone at once and, with `periodic`,
// a fresh snapshot for every phone every 500 ms while phones are connected. With no phone it
// sleeps until one comes.
void runSnapshotTask(bool periodic);

// Which connection goes when a bound is reached (connectionLimit, unfinishedBytesLimit), or null:
// the one whose unfinished line began earliest; failing that, with `idleToo` (the connection
// bound), one that has not taken a line for 10 s (a phone that is not reading), and failing that
// one of the address holding the most connections, if it holds more than one (the one that took
// its lines least recently). A phone that reads its snapshots, finishes its lines and has an
// address of its own never goes. The caller holds clientsMu.
std::shared_ptr<Connection> connectionToDrop(bool idleToo);

// Command workers at most. A phone's commands run one after another, so a phone holds at most one
// worker at a time, also while it is blocked in a slow Windows call; the pool grows with the
// phones that have commands running, up to this bound, and a worker idle for 10 s ends. Each
// worker costs a thread (about a megabyte under Wine) only while it exists.
constexpr int maxCommandWorkers = 64;

// Runs `batch`, commands of `c`, one after another with the connection's session bound. Returns
// true when the service was paused meanwhile, or the quit closed `gate`: the rest is dropped and
// the connection must end. Each command holds its place in the gate while it runs, so the quit
// waits for a key chord under way to let go of its keys rather than end the process between a
// key's press and its release.
bool runCommands(const std::shared_ptr<Connection>& c, const std::vector<IncomingCmd>& batch,
                 QuitGate& gate = quitGate);
// Hands the commands of one read (`batch`, moved from) to a command worker: an idle one not yet
// called by another batch, else a new one up to maxCommandWorkers, else the first to finish.
// False when no worker exists and none could be started (out of threads): the phone is turned
// away, the service and the other phones carry on.
bool handToCommandWorker(const std::shared_ptr<Connection>& c, std::vector<IncomingCmd>& batch);
// Runs the commands one read of `c` brought, on a command worker, one after another, then has
// the network task read on (or end the connection when the service was paused meanwhile).
// Batches of quick actions only run on the network task instead.
void serveConnection(const std::shared_ptr<Connection>& c);

// One periodic turn of the snapshot task: a fresh snapshot to every phone, except while paused or
// while a phone moves the pointer. Returns whether a snapshot was built.
bool syncBroadcastTurn();

// The snapshot line that greets a new phone: the most recent one built (periodic or greeting)
// while younger than greetingReuseAge (greetingReuseAgeWhileMoving while a phone moves the
// pointer), else a fresh one. Null while paused or when none can be built.
Line greetingSnapshot();

// The next greeting is built afresh, however young the last snapshot is.
void forgetRecentSnapshot();

// Builds a snapshot and writes it as one JSON line with its line feed. False when the snapshot
// cannot be written (a float that is not a number), then `out` is empty.
bool buildSnapshotLine(std::string& out);

// Pauses the service (every phone dropped, nothing sent or answered) or resumes it.
void toggleServicePause();

// The first step of quitting: the service pauses for good. No phone is admitted any more, every
// phone is closed, discovery goes quiet, and the stream and the tool poller stop for lack of
// phones.
void stopServiceForQuit();
