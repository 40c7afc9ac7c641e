#include "commands/screen_size.h"

#include <atomic>
#include <cstdint>

#include "core/state.h"
#include "win/display.h"

namespace {

uint64_t pack(int w, int h) { return uint64_t{static_cast<uint32_t>(w)} << 32 | static_cast<uint32_t>(h); }

}  // namespace

void refreshPrimaryScreenSize() {
  keptScreenSize = pack(win::GetSystemMetrics(SM_CXSCREEN), win::GetSystemMetrics(SM_CYSCREEN));
}

ScreenSize primaryScreenSize() {
  uint64_t v = keptScreenSize.load();
  if (v == 0) {
    refreshPrimaryScreenSize();
    v = keptScreenSize.load();
  }
  return {static_cast<int>(static_cast<uint32_t>(v >> 32)), static_cast<int>(static_cast<uint32_t>(v))};
}
