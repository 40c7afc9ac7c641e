#pragma once

#include "service/wire.h"

// Assembles one snapshot from the live sources and advances the media clock by half a second
// while something plays. Safe to call from several tasks at once.
SyncPacket buildSyncPacket();

// Advances the modelled playback position by one snapshot's worth (0.5 s) while curPlaying.
void advanceMediaClock();
