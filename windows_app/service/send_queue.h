// The send side of the phones' connections: each connection's queue of lines, written out by the
// network task one whole line after another, and the ways other tasks queue lines to one phone or
// to all of them.
#pragma once

#include <cstddef>
#include <memory>

#include "service/connection.h"

// Lines queued for one connection but not yet written. A phone that falls this far behind is
// dropped (see queueLine). The lines are shared between the phones' queues, so a full queue
// costs its bookkeeping, not its bytes again.
constexpr std::size_t sendQueueLimitBytes = 2 * 1024 * 1024;

enum class QueueResult { Queued, Skipped, Closed };

// Queues `line` (which ends with its line feed) to `c`; never waits on the socket. Skipped before
// the phone's first snapshot (see greetPhone), and when
// `skipWhenBusy` is set and lines are still waiting (screen frames: a phone that is behind gets
// fewer frames instead of a growing backlog); Closed when the connection is, or has just been,
// closed. A connection whose backlog would pass sendQueueLimitBytes is closed: a snapshot says
// what is true now and frames are a live view, so a phone that far behind is better served by
// reconnecting and getting a fresh snapshot than by an unbounded queue or by silently losing lines in the middle
// of its stream.
QueueResult queueLine(const std::shared_ptr<Connection>& c, Line line, bool skipWhenBusy = false);
// Queues the phone's first snapshot, after which its other lines flow.
QueueResult greetPhone(const std::shared_ptr<Connection>& c, Line snapshot);
// Whether the service runs and some phone has nothing waiting in its send queue (room for a frame).
bool phoneHasRoom();
// Queues `line` to every connection in clients: the set is copied under clientsMu, the lines are
// queued (and sent at once where the socket takes them) after letting go of it.
void broadcastLine(const Line& line, bool skipWhenBusy = false);
