// The TCP side of the service: phones connect on phonePort (TCP 8765), get a snapshot at once and
// every snapshotPeriod, and send command lines that run one after another in the order they came.
//
// Its tasks, each in a file of its own:
//  - the network task (reading): every phone's reads and writes, with asynchronous calls; it
//    builds no snapshot and admits nobody, so a phone's pointer moves never wait behind a snapshot
//    being built or a crowd of phones coming in;
//  - the accept task (admission): lets phones in within the bounds (connection_bounds) and
//    through the consent gate;
//  - the snapshot task (snapshots): builds every snapshot and, like the stream, sends a line at
//    once to a phone whose send queue (send_queue) is empty;
//  - the command workers (command_workers): run the commands that block, one worker at a time for
//    each phone;
//  - pausing and the quit (pause_and_quit) drop every phone.
#pragma once

#include <asio.hpp>

// Fills in serviceCalls with the service's functions, for the families below the service.
void connectServiceCalls();

// Starts the network task (which starts the accept task), the snapshot task, the discovery
// responder and the screen stream loop as tasks of their own and returns at once. False when not
// even the network task could start.
bool startServers();

// The network task: does every connection's reading and writing, for the life of the process,
// and starts the accept task, which listens on 0.0.0.0:phonePort and admits phones.
void runNetworkTask();

// For tests and benchmarks: runs the accept task on an already listening acceptor and its
// io_context (this task), with a network task and a snapshot task of its own that greets new
// phones (no periodic snapshots: tests and benchmarks take those turns themselves); returns when
// the acceptor's context runs out of work.
void acceptConnections(asio::ip::tcp::acceptor& acceptor);
