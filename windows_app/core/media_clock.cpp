#include "core/media_clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "core/clocks.h"
#include "core/state.h"

namespace {

// The caller holds mediaClockMu.
void setFractionLocked(double fraction) {
  curScrubVal = fraction;
  curMediaSec = curDuration * fraction;
}

}  // namespace

MediaClock readMediaClock() {
  std::lock_guard lock(mediaClockMu);
  return {curScrubVal, curMediaSec};
}

void advanceMediaClock() {
  if (!curPlaying) return;
  std::lock_guard lock(mediaClockMu);
  const double sec = std::min(curDuration, curMediaSec + std::chrono::duration<double>(snapshotPeriod).count());
  curMediaSec = sec;
  curScrubVal = sec / std::max(1.0, curDuration);
}

void stepMediaClock(double seconds) {
  const double span = std::max(10.0, curDuration);
  std::lock_guard lock(mediaClockMu);
  setFractionLocked(std::clamp(curScrubVal + seconds / span, 0.0, 1.0));
}

double seekMediaClock(double fraction) {
  std::lock_guard lock(mediaClockMu);
  const double before = curScrubVal;
  setFractionLocked(std::clamp(fraction, 0.0, 1.0));
  return before;
}
