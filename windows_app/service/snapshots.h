// The snapshot: what a phone sees of the PC (foreground application and its context mode, media
// clock, volume, CPU/RAM, running applications), built from the live sources as one SyncPacket
// and sent as one JSON line. Every snapshot is built on the snapshot task, off the network task:
// the first one of every new phone at once, and a fresh one for every phone every snapshotPeriod
// while phones are connected and nobody moves the pointer. A new phone is greeted with the last
// line built while it is young, so that a burst of new phones costs one build.
#pragma once

#include <memory>
#include <string>

#include "core/state.h"
#include "core/wire.h"

struct Connection;

// Assembles one SyncPacket from the live sources and advances the media clock by one snapshot
// period while something plays. Safe to call from several tasks at once.
SyncPacket buildSyncPacket();

// Builds a snapshot and writes it as one JSON line with its line feed. False when the snapshot
// cannot be written (a float that is not a number) or the quit has begun; then `out` is empty.
bool buildSnapshotLine(std::string& out);

// The snapshot line that greets a new phone: the most recent one built (periodic or greeting)
// while younger than greetingReuseAge (greetingReuseAgeWhileMoving while a phone moves the
// pointer), else a fresh one. Null while paused or when none can be built.
Line greetingSnapshot();

// The next greeting is built afresh, however young the last snapshot is.
void forgetRecentSnapshot();

// One periodic turn of the snapshot task: a fresh snapshot to every phone, except while paused or
// while a phone moves the pointer. Returns whether a snapshot was built.
bool periodicSnapshotTurn();

// Asks the snapshot task to greet `c` with its first snapshot, after which its other lines flow.
void greetWhenReady(const std::shared_ptr<Connection>& c);

// The snapshot task: greets every new phone at once and, with `periodic`, runs
// periodicSnapshotTurn every snapshotPeriod while phones are connected. With no phone it sleeps
// until one comes. Never returns.
void runSnapshotTask(bool periodic);
