#include "service/command_workers.h"

#include "core/clocks.h"
#include "core/state.h"
#include "service/dispatch.h"
#include "win/cursor.h"

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;

// Runs the batch a connection brought to the pool, then tells its network side.
void serveConnection(const ConnectionPtr& c) {
  const std::vector<IncomingCmd> batch = std::move(c->commands);
  const bool stop = runCommands(c, batch);
  c->commandsDone(c, stop);
}

// One command worker (workersMu and its values in core/state.h): takes the connections whose
// commands wait, in arrival order. A connection is queued at most once, since its network side
// reads on only after its batch has run.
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
        win::holdDisplayTurnUntilThreadEnds();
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

}  // namespace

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

bool handToCommandWorker(const ConnectionPtr& c, std::vector<IncomingCmd>& batch,
                         void (*done)(const ConnectionPtr& c, bool stop)) {
  std::lock_guard lock(workersMu);
  c->commands = std::move(batch);
  c->commandsDone = done;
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
