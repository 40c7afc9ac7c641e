// Which phone connection goes when strangers on the network fill what the service may hold: the
// connection bound (connectionLimit, maxConnectionsPerPeer) and the bytes of unfinished lines
// (unfinishedBytesLimit). The accept task asks when a phone knocks at a full house, the network
// task when a read pushes the unfinished bytes over their bound.
#pragma once

#include <cstddef>
#include <memory>

#include "service/connection.h"

// Connections one peer address may hold at once. A further connection from that address is
// closed at once, before any byte is sent: a phone needs one, a phone that reconnects while its
// old connection is not yet noticed dead a few, and a device that opens connections by the
// hundred cannot take threads and memory from the PC or lock the other phones out.
constexpr std::size_t maxConnectionsPerPeer = 64;

// Which connection goes when a bound is reached, or null: the one whose unfinished line began
// earliest; failing that, with `idleToo` (the connection bound), one that has not taken a line for
// idlePhoneLimit (a phone that is not reading), and failing that one of the address holding the
// most connections, if it holds more than one (the one that took its lines least recently). A
// phone that reads its snapshots, finishes its lines and has an address of its own never goes.
// The caller holds clientsMu.
std::shared_ptr<Connection> connectionToDrop(bool idleToo);

// Counts what `c` now holds of an unfinished line (nothing once it is to end), and while all
// connections together hold more than unfinishedBytesLimit, drops the one whose unfinished line
// began earliest. Network task only.
void holdUnfinishedBytes(const std::shared_ptr<Connection>& c);
