#include "service/connection_server.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <new>
#include <optional>
#include <thread>

#include "core/clocks.h"
#include "core/command_reader.h"
#include "core/state.h"
#include "core/task.h"
#include "screen/stream.h"
#include "service/consent_gate.h"
#include "service/discovery.h"
#include "service/dispatch.h"
#include "service/port_retry.h"
#include "service/sync_packet.h"
#include "shell/control_window.h"
#include "win/cursor.h"
#include "win/net.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

void startRead(const ConnectionPtr& c);
void afterCommands(const ConnectionPtr& c, bool stop);

// Admitted connections that the network task has not finished yet: the quit waits for them.
std::atomic<int> connectionsUnfinished{0};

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

// The command workers (workersMu and its values in core/state.h): connections whose commands
// wait, in arrival order, and the workers that run them. A connection is queued at most once,
// since its network side reads on only after its batch has run.

// A phone that has not taken all it was sent for this long is not reading: when the connection
// bound is reached it may go to make room for a new phone.
constexpr auto idlePhoneLimit = std::chrono::seconds(10);

// A worker without work for this long ends; the next commands start one again.
constexpr auto commandWorkerIdleLimit = std::chrono::seconds(10);

void runCommandWorker() {
  win::joinDisplay();  // commands send input and move the pointer
  std::unique_lock lock(workersMu);
  for (;;) {
    if (waitingConnections.empty()) {
      ++idleCommandWorkers;
      const bool called = workersCv.wait_for(lock, commandWorkerIdleLimit, [] { return workerCalls > 0; });
      --idleCommandWorkers;
      if (!called) {
        --commandWorkers;
        lock.unlock();
        win::leaveDisplayAtEnd();
        return;
      }
      --workerCalls;
      if (waitingConnections.empty()) continue;  // a busy worker took the batch first
    }
    ConnectionPtr c = std::move(waitingConnections.front());
    waitingConnections.pop_front();
    lock.unlock();
    serveConnection(c);
    lock.lock();
  }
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

// Counts what `c` now holds of an unfinished line, and while all connections together hold more
// than unfinishedBytesLimit, drops the one whose unfinished line began earliest.
void holdUnfinishedBytes(const ConnectionPtr& c) {
  const std::size_t now = c->endAfterCommands ? 0 : c->framer.buf.size() - c->framer.start;
  if (now > 0 && c->unfinishedBytes == 0) c->unfinishedSince = std::chrono::steady_clock::now();
  unfinishedBytesHeld = unfinishedBytesHeld - c->unfinishedBytes + now;
  c->unfinishedBytes = now;
  while (unfinishedBytesHeld > unfinishedBytesLimit) {
    ConnectionPtr victim;
    {
      std::lock_guard lock(clientsMu);
      victim = connectionToDrop(/*idleToo=*/false);
    }
    if (!victim) break;
    // Its bytes stop counting now; its read ends with the close and ends the connection.
    unfinishedBytesHeld -= victim->unfinishedBytes;
    victim->unfinishedBytes = 0;
    victim->framer = LineFramer{};
    victim->endAfterCommands = true;
    noteConnectionEnd(*victim, PhoneEnd::madeRoom);
    releaseConnection(victim);
  }
}

// Frames what one read brought and runs its commands, then reads on or ends the connection.
// An empty line or one that is not a command is skipped; a line that arrives while the service
// is paused is dropped and ends the connection.
void onRead(const ConnectionPtr& c, const asio::error_code& ec, std::size_t n) {
  if (c->awaitingConsent && !ec) {
    // Nobody has said yes yet: what the phone sends is dropped, never kept to run later.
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
    if (!handToCommandWorker(c, batch)) {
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
                            [c](const asio::error_code& ec, std::size_t n) { onRead(c, ec, n); });
}

// After a command worker has run a batch, on the network task.
void afterCommands(const ConnectionPtr& c, bool stop) {
  if (stop) noteConnectionEnd(*c, PhoneEnd::paused);
  if (stop || c->endAfterCommands)
    finishConnection(c);
  else
    startRead(c);
}

// Takes a new connection into clients unless the service is paused or its peer already holds
// maxConnectionsPerPeer connections; then it is closed before any byte is sent. On the accept
// task: the connection's reads start on the network task.
void admit(ConnectionPtr c, const asio::ip::address& peer) {
  asio::error_code ec;
  c->socket.set_option(asio::ip::tcp::no_delay(true), ec);
  c->socket.non_blocking(true, ec);  // a send's first try never waits
  setTcpKeepAlive(c->socket.native_handle());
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
      c->lastTaken = std::chrono::steady_clock::now();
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
  const auto readOnNetworkTask = [&c] { asio::post(c->socket.get_executor(), [c] { startRead(c); }); };
  if (!admitThroughConsent(c)) {
    // Held for a person's answer, or already turned away: its reads end or drop what it sends.
    readOnNetworkTask();
    return;
  }
  // The first snapshot is built on the snapshot task, so that the network task never waits for one.
  {
    std::lock_guard lock(snapshotMu);
    phonesToGreet.push_back(c);
  }
  snapshotWake.notify_one();
  readOnNetworkTask();
}

// Accepts on the acceptor's context (the accept task); the connections live on `network`.
void startAccept(asio::ip::tcp::acceptor& acceptor, asio::io_context& network) {
  // The phone's address comes with the accept (on Windows out of AcceptEx's own buffer), which
  // spares asking the system for it once more.
  auto peer = std::make_shared<asio::ip::tcp::endpoint>();
  acceptor.async_accept(network, *peer,
                        [&acceptor, &network, peer](const asio::error_code& ec, asio::ip::tcp::socket socket) {
                          if (!acceptor.is_open()) return;
                          // A failed accept is retried at once.
                          if (!ec) admit(std::make_shared<Connection>(std::move(socket)), peer->address());
                          startAccept(acceptor, network);
                        });
}

// The accept task: listens on 0.0.0.0:8765 (tried again while another program holds the port)
// and admits phones, for the life of the process.
void runAcceptTask(asio::io_context& network) {
  asio::io_context io(1);
  const auto keepRunning = asio::make_work_guard(io);
  asio::ip::tcp::acceptor acceptor(io);
  listenWithRetry(acceptor, {asio::ip::address_v4::any(), tcpPort}, portRetryPeriod,
                  [&acceptor, &network] { startAccept(acceptor, network); });
  io.run();
}

}  // namespace

void connectServiceCalls() {
  serviceCalls.toggleServicePause = toggleServicePause;
  serviceCalls.broadcastLine = broadcastLine;
  serviceCalls.phoneHasRoom = phoneHasRoom;
  serviceCalls.consentQuestion = currentConsentQuestion;
  serviceCalls.answerConsent = answerConsent;
}

bool startServers() {
  // The accept loop's task is the network task: it only moves bytes.
  if (!startTask(runConnectionAcceptLoop)) return false;
  // Without these a phone still connects by address and gets its commands run.
  startTask([] { runSnapshotTask(/*periodic=*/true); });
  startTask(runDiscoveryResponder);
  startTask(runScreenStreamLoop);
  return true;
}

void runConnectionAcceptLoop() {
  win::joinDisplay();  // a phone that goes lets go of the mouse button it held (a drag)
  // Never destroyed: the network task and the accept task use it for the life of the process.
  auto& network = *new asio::io_context(1);
  // Keeps run() waiting when there is nothing to do (no phone) instead of returning.
  const auto keepRunning = asio::make_work_guard(network);
  // Without the accept task no phone gets in, but the process stays up for its tray.
  startTask([&network] { runAcceptTask(network); });
  network.run();
}

void acceptConnections(asio::ip::tcp::acceptor& acceptor) {
  auto& io = static_cast<asio::io_context&>(acceptor.get_executor().context());
  auto& network = *new asio::io_context(1);  // never destroyed, as in the service
  startTask([&network] {
    win::joinDisplay();
    const auto keepRunning = asio::make_work_guard(network);
    network.run();
  });
  startTask([] { runSnapshotTask(/*periodic=*/false); });
  startAccept(acceptor, network);
  io.run();
}

void runSnapshotTask(bool periodic) {
  // It reads no pointer and sends no input, but it asks about windows and the screen: any first
  // contact with the display that one of those calls makes is taken in turn too.
  win::joinDisplay();
  using clock = std::chrono::steady_clock;
  auto nextTurn = clock::now() + snapshotPeriod;
  for (;;) {
    std::deque<ConnectionPtr> fresh;
    {
      std::unique_lock lock(snapshotMu);
      const auto someoneToGreet = [] { return !phonesToGreet.empty(); };
      if (!periodic || getClientCount() == 0) {
        // No phone, no clock: sleep until one comes. Its turns start 500 ms after its greeting.
        snapshotWake.wait(lock, someoneToGreet);
        nextTurn = clock::now() + snapshotPeriod;
      } else {
        snapshotWake.wait_until(lock, nextTurn, someoneToGreet);
      }
      fresh.swap(phonesToGreet);
    }
    if (!fresh.empty()) {
      // One snapshot greets every phone that came meanwhile.
      if (const Line snapshot = greetingSnapshot())
        for (const auto& c : fresh) greetPhone(c, snapshot);
    }
    if (periodic && clock::now() >= nextTurn) {
      syncBroadcastTurn();
      // Turns start at least 500 ms apart: the pause does not make up for the time a turn took.
      nextTurn = clock::now() + snapshotPeriod;
    }
  }
}

bool runCommands(const ConnectionPtr& c, const std::vector<IncomingCmd>& batch, QuitGate& gate) {
  bool stop = false;
  setCommandSession(&c->session);
  for (const IncomingCmd& cmd : batch) {
    // A phone dropped while earlier commands ran (by a pause, even one already undone, to make
    // room for another phone, or for falling behind) has the rest dropped with it; so does a
    // pause, which ends the connection.
    if ((stop = isServicePaused() || connectionClosed(*c))) break;
    const WorkBeforeQuit work(gate);
    if ((stop = !work)) break;
    handleCommand(cmd);
  }
  setCommandSession(nullptr);
  return stop;
}

ConnectionPtr connectionToDrop(bool idleToo) {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  ConnectionPtr unfinished, idle;
  for (const auto& c : clients) {
    if (c->unfinishedBytes > 0 && (!unfinished || c->unfinishedSince.load() < unfinished->unfinishedSince.load()))
      unfinished = c;
    if (!idleToo || unfinished) continue;
    std::lock_guard lock(c->queueMu);
    const bool reading = c->queue.empty() || now - c->lastTaken < idlePhoneLimit;
    if (!reading && (!idle || c->lastTaken < idle->lastTaken)) idle = c;
  }
  if (unfinished || idle || !idleToo) return unfinished ? unfinished : idle;
  // Nobody is unfinished or idle (a crowd that has just come in and not yet been read): the
  // address holding the most connections gives one up, the one that took its lines least
  // recently, so that a phone with an address of its own still gets in.
  std::map<asio::ip::address, std::size_t> held;
  for (const auto& c : clients) ++held[c->peer];
  ConnectionPtr crowded;
  std::size_t most = 1;  // an address with one connection never gives it up
  clock::time_point crowdedTaken;
  for (const auto& c : clients) {
    const std::size_t n = held[c->peer];
    std::lock_guard lock(c->queueMu);
    if (n > most || (crowded && n == most && c->lastTaken < crowdedTaken)) {
      crowded = c;
      most = n;
      crowdedTaken = c->lastTaken;
    }
  }
  return crowded;
}

bool handToCommandWorker(const ConnectionPtr& c, std::vector<IncomingCmd>& batch) {
  std::lock_guard lock(workersMu);
  c->commands = std::move(batch);
  waitingConnections.push_back(c);
  // Every waiting batch gets a worker of its own on the way: an idle one that no earlier batch has
  // called yet, else a new one. (Counting a called worker as idle until it wakes would send two
  // quick batches to one worker, and the second would wait behind whatever the first blocks on.)
  if (idleCommandWorkers > workerCalls) {
    ++workerCalls;
    workersCv.notify_one();
    return true;
  }
  if (commandWorkers < maxCommandWorkers && startTask(runCommandWorker)) {
    ++commandWorkers;
    return true;
  }
  if (commandWorkers > 0) return true;  // at the bound: the first worker to finish takes it
  waitingConnections.pop_back();
  return false;
}

void serveConnection(const ConnectionPtr& c) {
  const std::vector<IncomingCmd> batch = std::move(c->commands);
  const bool stop = runCommands(c, batch);
  asio::post(c->socket.get_executor(), [c, stop] { afterCommands(c, stop); });
}

namespace {

// The last snapshot built, and when (unixMs): a new phone may be greeted with it while it is
// young.
std::mutex recentSnapshotMu;
Line recentSnapshot;
int64_t recentSnapshotBuiltMs = 0;

// A move a little in the future was made by another task just now; one far in the future was made
// before the clock was set back, and holding snapshots until the clock caught up with it would
// leave phones without them for as long.
bool pointerIsMoving() {
  const int64_t age = unixMs() - lastMouseMoveMs;
  return age > -pointerQuietTime.count() && age < pointerQuietTime.count();
}

// Builds a snapshot line and keeps it as the most recent one; null when none could be built.
Line buildAndKeepSnapshot() {
  std::string line;
  if (!buildSnapshotLine(line)) return nullptr;
  Line snapshot = std::make_shared<const std::string>(std::move(line));
  std::lock_guard lock(recentSnapshotMu);
  recentSnapshot = snapshot;
  recentSnapshotBuiltMs = unixMs();
  return snapshot;
}

}  // namespace

Line greetingSnapshot() {
  if (isServicePaused()) return nullptr;
  {
    const auto maxAge = pointerIsMoving() ? greetingReuseAgeWhileMoving : greetingReuseAge;
    std::lock_guard lock(recentSnapshotMu);
    // A clock set back makes the age negative: that snapshot is not trusted to be recent.
    const int64_t age = unixMs() - recentSnapshotBuiltMs;
    if (recentSnapshot && age >= 0 && age < maxAge.count()) return recentSnapshot;
  }
  return buildAndKeepSnapshot();
}

void forgetRecentSnapshot() {
  std::lock_guard lock(recentSnapshotMu);
  recentSnapshot = nullptr;
}

bool buildSnapshotLine(std::string& out) {
  out.clear();
  const WorkBeforeQuit work;
  if (!work) return false;
  if (!appendSyncPacketJson(out, buildSyncPacket())) {
    out.clear();
    return false;
  }
  out += '\n';
  return true;
}

bool syncBroadcastTurn() {
  if (isServicePaused() || getClientCount() == 0) return false;
  // While the phone streams pointer moves, snapshot building stays out of the way.
  if (pointerIsMoving()) return false;
  if (const Line snapshot = buildAndKeepSnapshot()) broadcastLine(snapshot);
  return true;
}

void stopServiceForQuit() {
  {
    std::lock_guard lock(clientsMu);
    servicePaused = true;
    for (const auto& c : clients) {
      noteConnectionEnd(*c, PhoneEnd::quit);
      closeConnection(*c);
    }
    clients.clear();
  }
  {
    std::lock_guard lock(screenStreamMu);
    screenStreamActive = false;
  }
  // The network task finishes the closed phones: sockets closed, and a button a phone held down
  // (a drag) let go. The quit waits for that, up to quitWorkLimit, so that no button stays down
  // after the process has ended.
  const auto giveUp = std::chrono::steady_clock::now() + quitWorkLimit;
  while (connectionsUnfinished > 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void toggleServicePause() {
  {
    std::lock_guard lock(clientsMu);
    servicePaused = !servicePaused;
    if (servicePaused) {
      for (const auto& c : clients) {
        noteConnectionEnd(*c, PhoneEnd::paused);
        closeConnection(*c);
      }
      clients.clear();
    }
  }
  if (servicePaused) closeConsentLine();
  logServicePaused(servicePaused);
  refreshControlWindowUI();
}
