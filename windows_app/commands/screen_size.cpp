#include "commands/screen_size.h"

#include <atomic>
#include <cstdint>

#include "win/display.h"

namespace {

// Width and height in one word, so a reader never sees the width of one size and the height of
// another; 0 when nothing is kept.
std::atomic<uint64_t> kept{0};

uint64_t pack(int w, int h) { return uint64_t{static_cast<uint32_t>(w)} << 32 | static_cast<uint32_t>(h); }

}  // namespace

void refreshPrimaryScreenSize() {
  kept = pack(win::GetSystemMetrics(SM_CXSCREEN), win::GetSystemMetrics(SM_CYSCREEN));
}

ScreenSize primaryScreenSize() {
  uint64_t v = kept.load();
  if (v == 0) {
    refreshPrimaryScreenSize();
    v = kept.load();
  }
  return {static_cast<int>(static_cast<uint32_t>(v >> 32)), static_cast<int>(static_cast<uint32_t>(v))};
}

void forgetPrimaryScreenSize() { kept = 0; }
