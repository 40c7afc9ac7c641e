#pragma once

#include "core/wire.h"

// Assembles one snapshot from the live sources and advances the media clock by half a second
// while something plays. Safe to call from several tasks at once.
SyncPacket buildSyncPacket();
