// The modelled playback clock behind the snapshot's media fields: a position in seconds and the
// same position as a fraction of curDuration. Both are always written together under
// mediaClockMu by the functions here, so a reader never sees one from before a change and the
// other from after it.
#pragma once

struct MediaClock {
  double fraction = 0;  // 0..1
  double seconds = 0;
};

// Both values, read together.
MediaClock readMediaClock();

// Advances the position by one snapshot's worth (half a second) while curPlaying, stopping at the
// end.
void advanceMediaClock();

// Moves the position by `seconds` (negative: back), measured against a span of at least 10 s,
// clamped to 0..1.
void stepMediaClock(double seconds);

// Sets the position to `fraction` (clamped to 0..1) and returns the fraction it had before.
double seekMediaClock(double fraction);
