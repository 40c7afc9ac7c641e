// The network task's side of a phone: it reads what the phone sends, frames it into lines, runs
// a batch of pointer moves at once or hands the batch to a command worker, reads on once the batch
// has run, and finishes the connection when it ends. One network task does this for every phone
// with asynchronous calls, so that a connected phone costs a few kilobytes rather than a thread:
// under Wine every new thread costs about a megabyte, because Wine clears 960 KiB of each new
// thread's stack when the thread starts.
#pragma once

#include <atomic>
#include <memory>

#include "service/connection.h"

// Admitted connections that the network task has not finished yet: the quit waits for them.
// Counted up where a connection is admitted, down when the network task finishes it.
extern std::atomic<int> connectionsUnfinished;

// Has the network task (the one that owns `c`'s socket) start reading `c`. From any task.
void readOnNetworkTask(const std::shared_ptr<Connection>& c);
