// Running a phone's commands. Most commands block (key chords sleep between key events, programs
// start, scripts go to PowerShell), so they run on a pool of command workers rather than on the
// network task: a phone's commands run one after another in the order they came, a phone holds at
// most one worker at a time, also while it is blocked in a slow Windows call, and the pool grows
// with the phones that have commands running.
#pragma once

#include <memory>
#include <vector>

#include "core/task.h"
#include "core/wire.h"
#include "service/connection.h"

// Command workers at most. The pool grows up to this bound, and a worker idle for
// commandWorkerIdleLimit ends. Each worker costs a thread (about a megabyte under Wine) only while
// it exists.
constexpr int maxCommandWorkers = 64;

// Runs `batch`, commands of `c`, one after another with the connection's session bound. Returns
// true when the service was paused meanwhile, the connection was closed, or the quit closed
// `gate`: the rest is dropped and the connection must end. Each command holds its place in the
// gate while it runs, so the quit waits for a key chord under way to let go of its keys rather
// than end the process between a key's press and its release.
bool runCommands(const std::shared_ptr<Connection>& c, const std::vector<IncomingCmd>& batch,
                 QuitGate& gate = quitGate);

// Hands the commands of one read (`batch`, moved from) to a command worker: an idle one not yet
// called by another batch, else a new one up to maxCommandWorkers, else the first to finish. The
// worker runs them with runCommands and then calls `done` with the result, on the worker. False
// when no worker exists and none could be started (out of threads): the phone is turned away, the
// service and the other phones carry on.
bool handToCommandWorker(const std::shared_ptr<Connection>& c, std::vector<IncomingCmd>& batch,
                         void (*done)(const std::shared_ptr<Connection>& c, bool stop));
